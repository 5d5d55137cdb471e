#pragma once
// The column-wise GraphQL twin of a pool's calls: element i of every list belongs to
// call i (lengths are not compared here).
#include <cstdint>
#include <string>
#include <vector>

#include "kvq/market_data/rows/graphql_time.hpp"
#include "kvq/market_data/rows/json_object.hpp"
#include "kvq/serial/codec.hpp"

namespace kvq::market_data {

struct GQlUniswapV3PoolCallsTimeseries {
  std::vector<GraphQlTime> timestamp;
  std::vector<std::int64_t> block_number;
  std::vector<std::uint32_t> trace_index;
  std::vector<std::string> call_name;
  std::vector<std::string> from;
  std::vector<JsonObject> data;  // keys sorted
  friend bool operator==(const GQlUniswapV3PoolCallsTimeseries&, const GQlUniswapV3PoolCallsTimeseries&) = default;
};

}  // namespace kvq::market_data

template <>
struct kvq::serial::Codec<kvq::market_data::GQlUniswapV3PoolCallsTimeseries>
    : kvq::serial::DeclaredRecord<kvq::market_data::GQlUniswapV3PoolCallsTimeseries> {};
