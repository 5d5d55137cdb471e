/*
 * Turns one position's record and the pool's current price into the figures reported for it.
 * `pool_price` prepares the shared inputs once, and the other functions are pure calculations on
 * them, mostly in token1. Raw liquidity and token amounts are scaled for the tokens' decimals
 * before use.
 */
#include "kvq/uniswap_v3/position_metric_values.hpp"

#include <cmath>

#include "kvq/uniswap_v3/collector_math.hpp"
#include "kvq/uniswap_v3/lvr.hpp"
#include "kvq/uniswap_v3/position_value.hpp"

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
  // The entry price fixes the mix of tokens, while `pool.price` values that mix today.
  const auto [a, b] = record.sqrt_price_range;
  return value_factor(pool.price, clamp_to_range(std::sqrt(entry_price), a, b), a, b);
}

}  // namespace

PoolPrice pool_price(const UniswapV3MetricsCollector& collector) {
  const auto [d0, d1] = collector.token_decimals;
  const double sqrt_price = adjusted_sqrt_price(collector.last_sqrt_price_x96, d0, d1);
  // The last pair converts raw units to whole tokens: 6 decimals give 10^-6.
  return {sqrt_price,
          sqrt_price * sqrt_price,
          liquidity_scale(d0, d1),
          {powi(10.0, -static_cast<std::int64_t>(d0)), powi(10.0, -static_cast<std::int64_t>(d1))}};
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
  // For l = 6, a = 1, b = 2 and c = 1.5 this gives 3 of token1, or 4 - 3 = 1 of token0.
  return token1 ? (c - a) * l : l / c - l / b;
}

double net_position(const PositionMetrics& record, const PoolPrice& pool) {
  // Owed tokens count even when the liquidity is zero.
  const double owed0 = limbs_to_f64(record.tokens_owed.first) * pool.token_unit.first;
  const double owed1 = limbs_to_f64(record.tokens_owed.second) * pool.token_unit.second;
  return scaled(record.liquidity, pool) * value_now(record, pool) + (owed0 * pool.price + owed1);
}

double static_portfolio_value(const PositionMetrics& record, const PoolPrice& pool) {
  const auto [a, b] = record.sqrt_price_range;
  const double l = scaled(record.liquidity, pool);
  // Takes the mix at the initial price: the 1 token0 and 3 token1 of such a position are worth 7
  // at a price of 4.
  const double c = clamp_to_range(record.initial_sqrt_price, a, b);
  return (l / c - l / b) * pool.price + (c - a) * l;
}

double abs_impermanent_loss(const PositionMetrics& record, const PoolPrice& pool) {
  if (record.il_open_positions.empty()) return 0.0;
  const double now = value_now(record, pool);
  double sum = 0.0;
  for (const ImpermanentLossOpenPosition& tranche : record.il_open_positions) {
    const double t = scaled(tranche.liquidity, pool);
    // Negative when the position is worth less than its entry tokens: 10 units at 1.9 now against
    // 2 give -1.
    sum += t * now - t * value_at_entry(record, pool, tranche.price);
  }
  return sum;
}

double perc_impermanent_loss(const PositionMetrics& record, const PoolPrice& pool, double spot1) {
  if (record.liquidity == 0 || record.il_open_positions.empty()) return 0.0;
  const double now = value_now(record, pool);
  const double held = scaled(record.liquidity, pool) * now;
  double sum = 0.0;
  for (const ImpermanentLossOpenPosition& tranche : record.il_open_positions) {
    const double t = scaled(tranche.liquidity, pool);
    // The term below reduces to spot1 * v, as (w - v) / v + 1 is w / v. With one tranche covering
    // the whole liquidity, w = 95 and v = 100 give a result of about -5 percent. The longer form
    // rounds differently, so simplifying it could change the last bits.
    const double w = now * t;
    const double v = value_at_entry(record, pool, tranche.price) * t;
    // A NaN counts as non-zero, so it reaches the result instead of vanishing.
    sum += w != 0.0 ? spot1 * w / ((w - v) / v + 1.0) : 0.0;
  }
  return sum != 0.0 ? (held * spot1 / sum - 1.0) * 100.0 : 0.0;
}

double loss_versus_rebalancing(const PositionMetrics& record, const ProtocolLvr& pool_lvr, double variance) {
  // Adds the loss accrued over `variance` to the part already stored in the record.
  return record.lvr.lvr + kLvrFactor * std::sqrt(pool_lvr.last_price) * variance * record.lvr.active_liquidity;
}

}  // namespace kvq::uniswap_v3
