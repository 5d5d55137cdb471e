#pragma once
// The GraphQL twin of a Uniswap v3 pool's slot0 state.
#include <cstdint>
#include <string>

#include "kvq/market_data/rows/graphql_time.hpp"
#include "kvq/serial/codec.hpp"

namespace kvq::market_data {

struct GQlUniswapV3PoolSlot0Data {
  GraphQlTime timestamp;
  std::int64_t block_number = 0;
  std::int32_t tick = 0;
  std::string sqrt_price_ratio_x96;  // as the service writes it
  friend bool operator==(const GQlUniswapV3PoolSlot0Data&, const GQlUniswapV3PoolSlot0Data&) = default;
};

}  // namespace kvq::market_data

template <>
struct kvq::serial::Codec<kvq::market_data::GQlUniswapV3PoolSlot0Data>
    : kvq::serial::DeclaredRecord<kvq::market_data::GQlUniswapV3PoolSlot0Data> {};
