/*
 * Defines the record in which both the GraphQL and the SQL route of the slot0 query end.
 */
#pragma once
// The slot0 state of a Uniswap v3 pool at one block.
#include <cstdint>
#include <optional>
#include <string>

#include "kvq/market_data/rows/row_values.hpp"
#include "kvq/serial/codec.hpp"
#include "kvq/serial/value.hpp"
#include "kvq/sim/eth_addr_codec.hpp"

namespace kvq::market_data {

struct UniswapV3PoolSlot0Data {
  sim::UtcTime timestamp;
  std::uint64_t block_number = 0;
  // Signed, as a tick is negative when the pool's raw price is below 1.
  std::int32_t tick = 0;
  // The square root of the price times 2^96, too wide for 64 bits: a price of 1 is
  // 79228162514264337593543950336.
  BigUint sqrt_price_ratio_x96;
  friend bool operator==(const UniswapV3PoolSlot0Data&, const UniswapV3PoolSlot0Data&) = default;
};

}  // namespace kvq::market_data

template <>
struct kvq::serial::Codec<kvq::market_data::UniswapV3PoolSlot0Data>
    : kvq::serial::DeclaredRecord<kvq::market_data::UniswapV3PoolSlot0Data> {};
