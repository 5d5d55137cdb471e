#pragma once
// One historical call made to a Uniswap v3 pool, its arguments decoded.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kvq/market_data/rows/row_values.hpp"
#include "kvq/serial/codec.hpp"
#include "kvq/serial/value.hpp"
#include "kvq/sim/eth_addr_codec.hpp"

namespace kvq::market_data {

struct UniswapV3PoolCallsRowData {
  sim::UtcTime timestamp;
  std::uint64_t block_number = 0;
  std::uint32_t trace_index = 0;
  std::string call_name;
  core::EthAddr from;
  serial::Value data = serial::Value::object();  // the decoded arguments, keys sorted
  friend bool operator==(const UniswapV3PoolCallsRowData&, const UniswapV3PoolCallsRowData&) = default;
};

}  // namespace kvq::market_data

template <>
struct kvq::serial::Codec<kvq::market_data::UniswapV3PoolCallsRowData>
    : kvq::serial::DeclaredRecord<kvq::market_data::UniswapV3PoolCallsRowData> {};

// A row list reserves room for at most 10,922 rows ahead (whole rows in 1 MiB).
template <>
struct kvq::serial::Codec<std::vector<kvq::market_data::UniswapV3PoolCallsRowData>>
    : kvq::market_data::CappedListCodec<kvq::market_data::UniswapV3PoolCallsRowData, 10922> {};
