#pragma once
// A pool copied from a real pool: its tokens, fee, tick spacing, price, tick, in-range
// liquidity and initialised ticks at the block before the simulation starts. The
// pool factory's caller reads that market data (`PoolFactoryInputs`).
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "kvq/base/error_chain.hpp"
#include "kvq/core/eth_address.hpp"
#include "kvq/core/identifier.hpp"
#include "kvq/decimal/decimal.hpp"
#include "kvq/sim/utc_time.hpp"
#include "kvq/uniswap_v3/pool/pool.hpp"
#include "kvq/uniswap_v3/types/pair.hpp"
#include "kvq/wideint/int128.hpp"
#include "kvq/wideint/uint256.hpp"

namespace kvq::uniswap_v3 {

// One initialised tick of the real pool.
struct HistoricalTick {
  std::int64_t tick = 0;
  wideint::u128 liquidity_gross = 0;
  wideint::i128 liquidity_net = 0;
  Pair<wideint::U256> fee_growth_outside_x128{};
};

// The real pool at a block, in the widths market data gives.
struct HistoricalPoolData {
  std::optional<std::string> token0_symbol;
  std::optional<std::string> token1_symbol;
  Pair<std::uint8_t> token_decimals{};
  decimal::Decimal fee_tier;  // a percentage: 0.3 for the 3000 pool
  std::int64_t tick_spacing = 0;
  wideint::U256 sqrt_price_x96{};
  // The pool's own tick, not the price's: a downward swap that stops on a boundary
  // leaves the pool one tick below it, at the boundary's price.
  std::int32_t tick = 0;
  wideint::u128 liquidity = 0;  // in range at `tick`
  std::vector<HistoricalTick> ticks;
};

// The fee tier × 10 000 with the fraction dropped (0.05 gives 500, 0.30009 gives 3000).
std::expected<std::uint32_t, ErrorChain> fee_from_percentage(const decimal::Decimal& fee_tier);

// The pool named `pool_name` from its data, starting at the data's tick: "Protocol {}
// info has no token0 symbol" (then token1), a symbol that is no token symbol, and
// values that do not fit the pool's widths (fee, tick spacing, price, tick) are
// refused; a later tick row with the same index replaces an earlier one.
std::expected<UniswapV3, ErrorChain> build_historical_pool(const core::IdentifierOrAddr& pool_name,
                                                           const HistoricalPoolData& data, sim::UtcTime start_timestamp,
                                                           std::uint64_t start_block);

}  // namespace kvq::uniswap_v3
