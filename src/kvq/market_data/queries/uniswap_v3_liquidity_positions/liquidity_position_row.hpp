#pragma once
// One liquidity position of a Uniswap v3 pool.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kvq/market_data/rows/row_values.hpp"
#include "kvq/serial/codec.hpp"
#include "kvq/serial/value.hpp"
#include "kvq/sim/eth_addr_codec.hpp"

namespace kvq::market_data {

struct UniswapV3PoolTokenidsRowData {
  std::optional<std::uint64_t> token_id;
  core::EthAddr owner;
  std::int32_t tick_lower = 0;
  std::int32_t tick_upper = 0;
  BigDecimal lp_amount;
  sim::UtcTime initial_timestamp;
  sim::UtcTime latest_timestamp;
  std::int32_t nb_event = 0;
  friend bool operator==(const UniswapV3PoolTokenidsRowData&, const UniswapV3PoolTokenidsRowData&) = default;
};

}  // namespace kvq::market_data

template <>
struct kvq::serial::Codec<kvq::market_data::UniswapV3PoolTokenidsRowData>
    : kvq::serial::DeclaredRecord<kvq::market_data::UniswapV3PoolTokenidsRowData> {};

// A row list reserves room for at most 9,362 rows ahead (whole rows in 1 MiB).
template <>
struct kvq::serial::Codec<std::vector<kvq::market_data::UniswapV3PoolTokenidsRowData>>
    : kvq::market_data::CappedListCodec<kvq::market_data::UniswapV3PoolTokenidsRowData, 9362> {};
