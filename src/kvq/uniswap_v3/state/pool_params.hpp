#pragma once
// PoolParams: a pool's fixed parameters and the state it starts from, what the
// operations read of their pool and the pool object writes as its document:
// {"id", "token", "token_decimals", "fee", "tick_spacing", "max_liquidity_per_tick",
// "initial_state"} (or the seven values in that order). Its codec is defined with the
// pool object (pool.cpp), which alone reads and writes it.
#include <cstdint>

#include "kvq/core/identifier.hpp"
#include "kvq/core/token_symbol.hpp"
#include "kvq/serial/codec.hpp"
#include "kvq/uniswap_v3/state/pool_state.hpp"
#include "kvq/uniswap_v3/types/pair.hpp"
#include "kvq/wideint/int24.hpp"

namespace kvq::uniswap_v3 {

struct PoolParams {
  core::IdentifierOrAddr id;
  Pair<core::TokenSymbol> token;
  Pair<std::uint8_t> token_decimals{};
  std::uint32_t fee = 0;  // 24 bits, millionths of the input
  wideint::I24 tick_spacing;
  wideint::u128 max_liquidity_per_tick = 0;
  UniswapV3State initial_state;
  friend bool operator==(const PoolParams&, const PoolParams&) = default;
};

}  // namespace kvq::uniswap_v3

namespace kvq::serial {

template <>
struct Codec<uniswap_v3::PoolParams> : DeclaredRecord<uniswap_v3::PoolParams> {};

}  // namespace kvq::serial
