#pragma once
// One position's figures at the pool's current price, in human units: what an agent's
// field reads of one record before the collector sums the agent's positions. Every
// formula keeps a fixed order of floating-point operations, so that independent
// computations agree to the last bit.
#include <cstdint>

#include "kvq/uniswap_v3/collector/metrics_collector.hpp"

namespace kvq::uniswap_v3 {

// The pool as the figures see it: σ the decimal-adjusted square-root price, P = σ²,
// the factor taking raw liquidity to its human scale, 10^(−(d0 + d1) × 0.5), and the
// factors taking each token's smallest units to whole units, 10^(−d0) and 10^(−d1).
struct PoolPrice {
  double sqrt_price = 0.0;
  double price = 0.0;
  double liquidity_scale = 0.0;
  Pair<double> token_unit{};
};

// What the tokens' decimals make of the figures: the factors above and that of the
// adjusted square-root price. They are fixed for a pool, so an observer that prices
// it again and again works them out once.
struct DecimalScales {
  Pair<std::uint8_t> decimals{};
  double sqrt_price_shift = 0.0;
  double liquidity_scale = 0.0;
  Pair<double> token_unit{};
};

DecimalScales decimal_scales(Pair<std::uint8_t> decimals);
PoolPrice pool_price(const UniswapV3MetricsCollector& collector);
// The same with the scales of the collector's decimals already worked out.
PoolPrice pool_price(const UniswapV3MetricsCollector& collector, const DecimalScales& scales);

// The scaled liquidity when `range` holds the current tick (lower ≤ tick < upper), else 0.
double active_liquidity(const PositionMetrics& record, const TickRange& range, wideint::I24 tick,
                        const PoolPrice& pool);
// Whole units of token0 (`token1` false) or token1 the position holds; 0 without liquidity.
double token_amount(const PositionMetrics& record, bool token1, const PoolPrice& pool);
// What the position holds, valued in token1: its liquidity at the current price, plus
// the tokens owed to it (principal burned and fees earned, not yet collected), token0
// at the current price. A burn moves value from the one to the other, a collect from
// the other to the wallet, so the agent's holding never drops out between the two.
double net_position(const PositionMetrics& record, const PoolPrice& pool);
// What the tokens the position held at its first price are worth now, in token1.
double static_portfolio_value(const PositionMetrics& record, const PoolPrice& pool);
// Over the open tranches: their value now minus what the tokens each held when it was
// added are worth now, in token1; 0 with no tranche.
double abs_impermanent_loss(const PositionMetrics& record, const PoolPrice& pool);
// The loss of the open tranches in percent, valued with `spot1` (token1 in the
// numeraire); 0 without liquidity, without tranches or when their terms sum to 0.
double perc_impermanent_loss(const PositionMetrics& record, const PoolPrice& pool, double spot1);

// Every figure above that reads only the position and the price, for one position,
// each the same to the bit as its function gives it: the terms they share (the scaled
// liquidity, the value of a unit now and at each tranche's entry) are worked out once.
struct PositionFigures {
  double active_liquidity = 0.0;
  Pair<double> token_amounts{};
  double net_position = 0.0;
  double abs_impermanent_loss = 0.0;
  double perc_impermanent_loss = 0.0;
  double static_portfolio_value = 0.0;
};

PositionFigures position_figures(const PositionMetrics& record, const TickRange& range, wideint::I24 tick,
                                 const PoolPrice& pool, double spot1);

// The loss accumulated at the position's last update plus what it accrued since, for
// the pool's integrated variance `variance` up to the observed block.
double loss_versus_rebalancing(const PositionMetrics& record, const ProtocolLvr& pool_lvr, double variance);

}  // namespace kvq::uniswap_v3
