#pragma once
// The GraphQL response envelope {data, errors, extensions}, its error entries and
// their text ("path:line:column: message"), and the error value that the entries
// of an answer become.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kvq/base/error_chain.hpp"
#include "kvq/market_data/rows/json_object.hpp"
#include "kvq/serial/codec.hpp"
#include "kvq/serial/message_excerpt.hpp"

namespace kvq::market_data {

struct Location {
  std::int32_t line = 0;
  std::int32_t column = 0;
  friend bool operator==(const Location&, const Location&) = default;
};

// A text is a key, an integer within i32 an index; any other node fails with
// "data did not match any variant of untagged enum PathFragment".
struct PathFragment {
  std::variant<std::string, std::int32_t> value;  // Key, Index
  friend bool operator==(const PathFragment&, const PathFragment&) = default;
};

struct GraphQlError {
  std::string message;
  std::optional<std::vector<Location>> locations;
  std::optional<std::vector<PathFragment>> path;
  std::optional<JsonObject> extensions;  // kept, never shown
  friend bool operator==(const GraphQlError&, const GraphQlError&) = default;
};

// "{path}:{line}:{column}: {message}": each fragment followed by "/", trailing "/"
// removed ("<query>" without a path); the first location, or "{path}: {message}" when
// the server sent none. The path and the message are the server's texts, so each is
// quoted as the bounded excerpt of serial/message_excerpt.hpp, the credentials the
// request carried written as "***".
std::string graphql_error_text(const GraphQlError& e, const serial::Secrets& credentials);

// How many entries of an answer's `errors` a failure quotes at most.
inline constexpr std::size_t kQuotedGraphQlErrors = 10;

// `base` caused by the entries in the server's order, the first entry right beneath
// it; an empty list gives the cause "Unknown error". Only the first
// kQuotedGraphQlErrors entries are quoted: in a longer list the others are counted in
// one message after them, "and {n} more". So however many entries a server sends,
// the failure's text stays a few kilobytes long and is made in time proportional to
// the list.
ErrorChain graphql_errors_to_error(const ErrorChain& base, const std::vector<GraphQlError>& errors,
                                   const serial::Secrets& credentials);

template <class Data>
struct Response {
  std::optional<Data> data;
  std::optional<std::vector<GraphQlError>> errors;  // present, even empty, means failure
  std::optional<JsonObject> extensions;             // read and dropped
};

// The name of a query's root field, as a template argument.
template <std::size_t N>
struct RootField {
  char text[N]{};
  constexpr RootField(const char (&s)[N]) {  // NOLINT(google-explicit-constructor): written as a literal
    for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
  }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

// A query's `Data` record: one field keyed by the root field. An optional `T` may be
// missing or null; any other `T` is required.
template <RootField Key, class T>
struct GraphQlData {
  T value{};
};

}  // namespace kvq::market_data

template <>
struct kvq::serial::Codec<kvq::market_data::PathFragment> {
  static std::expected<kvq::market_data::PathFragment, Error> read(Reader& r);
  static Value write(const kvq::market_data::PathFragment& x, const WriteContext&);
};

template <>
struct kvq::serial::Codec<kvq::market_data::Location> : kvq::serial::DeclaredRecord<kvq::market_data::Location> {};
template <>
struct kvq::serial::Codec<kvq::market_data::GraphQlError>
    : kvq::serial::DeclaredRecord<kvq::market_data::GraphQlError> {};
