#pragma once
// The record forms of the envelope and of a query's `Data` record, for the code that
// decodes answers (heavier than graphql_envelope.hpp: it brings the record codec).
#include <type_traits>

#include "kvq/market_data/transport/graphql_envelope.hpp"
#include "kvq/serial/reader.hpp"
#include "kvq/serial/record.hpp"

template <class Data>
struct kvq::serial::Description<kvq::market_data::Response<Data>> {
  using R = kvq::market_data::Response<Data>;
  static constexpr auto value = record<R>("Response", field("data", &R::data, Presence::Optional),
                                          field("errors", &R::errors, Presence::Optional),
                                          field("extensions", &R::extensions, Presence::Optional));
};
template <class Data>
struct kvq::serial::Codec<kvq::market_data::Response<Data>> : RecordCodec<kvq::market_data::Response<Data>> {};

namespace kvq::market_data::detail {
template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;
}  // namespace kvq::market_data::detail

template <kvq::market_data::RootField Key, class T>
struct kvq::serial::Description<kvq::market_data::GraphQlData<Key, T>> {
  using R = kvq::market_data::GraphQlData<Key, T>;
  static constexpr auto value = record<R>(
      "Data",
      field(Key.view(), &R::value, kvq::market_data::detail::kIsOptional<T> ? Presence::Optional : Presence::Required));
};
template <kvq::market_data::RootField Key, class T>
struct kvq::serial::Codec<kvq::market_data::GraphQlData<Key, T>> : RecordCodec<kvq::market_data::GraphQlData<Key, T>> {
};
