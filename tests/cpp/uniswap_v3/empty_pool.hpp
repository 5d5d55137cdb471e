/*
 * Builds the starting parameters of a USDC/WETH pool from one square-root price. The tick is
 * derived from that price, and the same pair goes into both the metrics collector and slot0, so
 * the two views of the pool agree before its first action.
 */
#pragma once
// A test pool as the pool tests and the engine tests start from.
#include "kvq/uniswap_v3/math/tick_math.hpp"
#include "kvq/uniswap_v3/pool/pool.hpp"

namespace kvq::uniswap_v3::testing {

// A pool with no liquidity at `sqrt_price`, one oracle slot written at time 0.
inline PoolParams empty_pool(const wideint::U160& sqrt_price, wideint::I24 spacing, std::uint32_t fee,
                             std::uint8_t fee_protocol = 0) {
  const Pair<core::TokenSymbol> tokens{*core::TokenSymbol::create("USDC"), *core::TokenSymbol::create("WETH")};
  // Dereferenced unchecked, so `sqrt_price` must lie in the range that get_tick_at_sqrt_ratio
  // accepts. Deriving the tick here keeps callers from passing one that contradicts the price.
  const wideint::I24 tick = *get_tick_at_sqrt_ratio(sqrt_price);
  UniswapV3MetricsCollector collector = new_metrics_collector(CollectorStart{.id = core::ArcStr("pool"),
                                                                             .tokens = tokens,
                                                                             .token_decimals = {6, 18},
                                                                             .fee = fee,
                                                                             .tick_spacing = spacing,
                                                                             .tick = tick,
                                                                             .sqrt_price_x96 = sqrt_price});
  PoolParams params{core::IdentifierOrAddr(*core::Identifier::create("pool")),
                    tokens,
                    Pair<std::uint8_t>{6, 18},
                    fee,
                    spacing,
                    tick_spacing_to_max_liquidity_per_tick(spacing),
                    UniswapV3State{.metrics_collector = std::move(collector)}};
  Slot0& slot0 = params.initial_state.slot0;
  slot0.sqrt_price_x96 = sqrt_price;
  slot0.tick = tick;
  // A cardinality of 1 goes with the single observation stored under key 0 below; change the two
  // together.
  slot0.observation_cardinality = 1;
  slot0.observation_cardinality_next = 1;
  slot0.fee_protocol = fee_protocol;
  params.initial_state.observations.map.insert_or_assign(0, Observation{0, 0, {}, true});
  return params;
}

}  // namespace kvq::uniswap_v3::testing
