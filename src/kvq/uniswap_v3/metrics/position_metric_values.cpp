#include "kvq/uniswap_v3/metrics/position_metric_values.hpp"

#include <cmath>

#include "kvq/uniswap_v3/collector/collector_math.hpp"
#include "kvq/uniswap_v3/collector/lvr.hpp"
#include "kvq/uniswap_v3/collector/position_value.hpp"

namespace kvq::uniswap_v3 {

namespace {

double scaled(wideint::u128 liquidity, const PoolPrice& pool) { return limbs_to_f64(liquidity) * pool.liquidity_scale; }

// The value of one unit of scaled liquidity at the current price, in token1.
double value_now(const PositionMetrics& record, const PoolPrice& pool) {
  const auto [a, b] = record.sqrt_price_range;
  return value_factor(pool.price, clamp_to_range(pool.sqrt_price, a, b), a, b);
}

// What the tokens one unit held at `entry_price` are worth now, in token1.
double value_at_entry(const PositionMetrics& record, const PoolPrice& pool, double entry_price) {
  const auto [a, b] = record.sqrt_price_range;
  return value_factor(pool.price, clamp_to_range(std::sqrt(entry_price), a, b), a, b);
}

// The token amounts of `l` scaled liquidity at square-root price c within [a, b].
double amount0(double l, double c, double b) { return l / c - l / b; }
double amount1(double l, double c, double a) { return (c - a) * l; }

// The tokens owed to the position, token0 at the current price, in token1.
double owed_value(const PositionMetrics& record, const PoolPrice& pool) {
  const double owed0 = limbs_to_f64(record.tokens_owed.first) * pool.token_unit.first;
  const double owed1 = limbs_to_f64(record.tokens_owed.second) * pool.token_unit.second;
  return owed0 * pool.price + owed1;
}

// Over the open tranches, for the value `now` of a unit: their loss in token1, and
// the sum of the terms of their loss in percent.
struct LossSums {
  double abs = 0.0;
  double perc_terms = 0.0;
};

LossSums loss_sums(const PositionMetrics& record, const PoolPrice& pool, double now, double spot1) {
  LossSums sums;
  for (const ImpermanentLossOpenPosition& tranche : record.il_open_positions) {
    const double t = scaled(tranche.liquidity, pool);
    const double entry = value_at_entry(record, pool, tranche.price);
    sums.abs += t * now - t * entry;
    const double w = now * t;
    const double v = entry * t;
    // A NaN counts as non-zero, so it reaches the result instead of vanishing.
    sums.perc_terms += w != 0.0 ? spot1 * w / ((w - v) / v + 1.0) : 0.0;
  }
  return sums;
}

// The loss in percent of what is `held` now, from the sum of the tranches' terms.
double perc_of(double held, double spot1, double terms) {
  return terms != 0.0 ? (held * spot1 / terms - 1.0) * 100.0 : 0.0;
}

}  // namespace

DecimalScales decimal_scales(Pair<std::uint8_t> decimals) {
  const auto [d0, d1] = decimals;
  return {decimals,
          sqrt_price_decimal_shift(d0, d1),
          liquidity_scale(d0, d1),
          {powi(10.0, -static_cast<std::int64_t>(d0)), powi(10.0, -static_cast<std::int64_t>(d1))}};
}

PoolPrice pool_price(const UniswapV3MetricsCollector& collector) {
  return pool_price(collector, decimal_scales(collector.token_decimals));
}

PoolPrice pool_price(const UniswapV3MetricsCollector& collector, const DecimalScales& scales) {
  const double sqrt_price = adjusted_sqrt_price(collector.last_sqrt_price_x96, scales.sqrt_price_shift);
  return {sqrt_price, sqrt_price * sqrt_price, scales.liquidity_scale, scales.token_unit};
}

double active_liquidity(const PositionMetrics& record, const TickRange& range, wideint::I24 tick,
                        const PoolPrice& pool) {
  return range.contains(tick) ? scaled(record.liquidity, pool) : 0.0;
}

double token_amount(const PositionMetrics& record, bool token1, const PoolPrice& pool) {
  if (record.liquidity == 0) return 0.0;
  const auto [a, b] = record.sqrt_price_range;
  const double l = scaled(record.liquidity, pool);
  const double c = clamp_to_range(pool.sqrt_price, a, b);
  return token1 ? amount1(l, c, a) : amount0(l, c, b);
}

double net_position(const PositionMetrics& record, const PoolPrice& pool) {
  return scaled(record.liquidity, pool) * value_now(record, pool) + owed_value(record, pool);
}

double static_portfolio_value(const PositionMetrics& record, const PoolPrice& pool) {
  const auto [a, b] = record.sqrt_price_range;
  const double l = scaled(record.liquidity, pool);
  const double c = clamp_to_range(record.initial_sqrt_price, a, b);
  return amount0(l, c, b) * pool.price + amount1(l, c, a);
}

double abs_impermanent_loss(const PositionMetrics& record, const PoolPrice& pool) {
  if (record.il_open_positions.empty()) return 0.0;
  return loss_sums(record, pool, value_now(record, pool), 1.0).abs;
}

double perc_impermanent_loss(const PositionMetrics& record, const PoolPrice& pool, double spot1) {
  if (record.liquidity == 0 || record.il_open_positions.empty()) return 0.0;
  const double now = value_now(record, pool);
  return perc_of(scaled(record.liquidity, pool) * now, spot1, loss_sums(record, pool, now, spot1).perc_terms);
}

PositionFigures position_figures(const PositionMetrics& record, const TickRange& range, wideint::I24 tick,
                                 const PoolPrice& pool, double spot1) {
  const auto [a, b] = record.sqrt_price_range;
  const double l = scaled(record.liquidity, pool);
  const double c = clamp_to_range(pool.sqrt_price, a, b);
  const double now = value_factor(pool.price, c, a, b);
  const double held = l * now;
  PositionFigures figures;
  if (range.contains(tick)) figures.active_liquidity = l;
  if (record.liquidity != 0) figures.token_amounts = {amount0(l, c, b), amount1(l, c, a)};
  figures.net_position = held + owed_value(record, pool);
  if (!record.il_open_positions.empty()) {
    const LossSums sums = loss_sums(record, pool, now, spot1);
    figures.abs_impermanent_loss = sums.abs;
    if (record.liquidity != 0) figures.perc_impermanent_loss = perc_of(held, spot1, sums.perc_terms);
  }
  figures.static_portfolio_value = static_portfolio_value(record, pool);
  return figures;
}

double loss_versus_rebalancing(const PositionMetrics& record, const ProtocolLvr& pool_lvr, double variance) {
  return record.lvr.lvr + kLvrFactor * std::sqrt(pool_lvr.last_price) * variance * record.lvr.active_liquidity;
}

}  // namespace kvq::uniswap_v3
