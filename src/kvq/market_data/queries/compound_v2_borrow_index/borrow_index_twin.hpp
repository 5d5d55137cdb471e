#pragma once
// The GraphQL twin of a market's borrow index at one event.
#include <cstdint>
#include <string>

#include "kvq/market_data/rows/graphql_time.hpp"
#include "kvq/serial/codec.hpp"

namespace kvq::market_data {

struct GQlCompoundV2MarketBorrowIndex {
  GraphQlTime timestamp;
  std::int64_t block_number = 0;
  std::string borrow_index;  // decimal integer text
  friend bool operator==(const GQlCompoundV2MarketBorrowIndex&, const GQlCompoundV2MarketBorrowIndex&) = default;
};

}  // namespace kvq::market_data

template <>
struct kvq::serial::Codec<kvq::market_data::GQlCompoundV2MarketBorrowIndex>
    : kvq::serial::DeclaredRecord<kvq::market_data::GQlCompoundV2MarketBorrowIndex> {};
