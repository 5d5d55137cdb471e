#pragma once
// A pool assembled from its parameters and its starting state, as the pool factory
// makes it from a document or from a real pool's market data: one oracle observation
// at the start time, a metrics collector over its ticks and a bitmap bit for every
// tick that holds liquidity. Nothing of the assembly is left in any change log.
#include <cstdint>
#include <expected>
#include <map>

#include "kvq/base/error_chain.hpp"
#include "kvq/core/identifier.hpp"
#include "kvq/core/token_symbol.hpp"
#include "kvq/sim/utc_time.hpp"
#include "kvq/uniswap_v3/pool/pool.hpp"
#include "kvq/uniswap_v3/state/pool_state.hpp"
#include "kvq/uniswap_v3/types/pair.hpp"

namespace kvq::uniswap_v3 {

struct PoolSetup {
  core::IdentifierOrAddr id;
  Pair<core::TokenSymbol> tokens;
  Pair<std::uint8_t> token_decimals{};
  std::uint32_t fee = 0;  // 24 bits
  wideint::I24 tick_spacing{};
  wideint::U160 sqrt_price_x96{};
  // Given, not derived from the price: at a boundary's price a pool sits at the
  // boundary or one tick below it, and the liquidity in range differs.
  wideint::I24 tick{};
  wideint::u128 liquidity = 0;  // in range at `tick`
  std::map<std::int32_t, Tick> ticks;
  sim::UtcTime start_timestamp{};
  std::uint64_t start_block = 0;
};

// A fee the pool can charge: below 1 000 000 millionths of the amount in (100 % of
// every swap, which would fail them all), or "Fee {} cannot be represented as a pool
// fee: it must stay below 1000000 (a fee tier below 1)".
std::expected<void, ErrorChain> check_pool_fee(std::uint32_t fee);

// The pool, or why it cannot be made: "R" for a price outside the v3 range, the
// bitmap's error for a tick off the spacing, "Tick spacing must not be 0", a fee
// `check_pool_fee` refuses, or "Start
// timestamp {} is outside the pool's 32-bit time range" (seconds before 1970 or from
// 2^32 on).
std::expected<UniswapV3, ErrorChain> create_pool(PoolSetup setup);

}  // namespace kvq::uniswap_v3
