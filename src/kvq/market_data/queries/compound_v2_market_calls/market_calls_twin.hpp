#pragma once
// The column-wise GraphQL twin of the calls made to Compound v2 markets.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kvq/market_data/rows/graphql_time.hpp"
#include "kvq/market_data/rows/json_object.hpp"
#include "kvq/serial/codec.hpp"

namespace kvq::market_data {

struct GQlCompoundV2MarketCallsTimeseries {
  std::vector<std::string> call_name;
  std::vector<GraphQlTime> timestamp;
  std::vector<std::int64_t> block_number;
  std::vector<std::uint32_t> trace_index;
  std::vector<std::string> from;                  // "0x" and 40 digits
  std::vector<std::string> market_address;        // "0x" and 40 digits
  std::vector<JsonObject> data;                   // keys sorted
  std::vector<std::optional<std::string>> value;  // decimal text
  friend bool operator==(const GQlCompoundV2MarketCallsTimeseries&,
                         const GQlCompoundV2MarketCallsTimeseries&) = default;
};

}  // namespace kvq::market_data

template <>
struct kvq::serial::Codec<kvq::market_data::GQlCompoundV2MarketCallsTimeseries>
    : kvq::serial::DeclaredRecord<kvq::market_data::GQlCompoundV2MarketCallsTimeseries> {};
