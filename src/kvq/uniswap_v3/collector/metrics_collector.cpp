/*
 * Converts a pool's Q64.96 price and tick bounds to doubles on the decimal-adjusted scale and
 * builds the starting records from them. One signed decimal difference sets each scale: prices
 * take 10 to that power, square-root prices 10 to half of it. The overloads that take decimals
 * work out the factor and hand over to the inline ones that take it ready made.
 */
#include "kvq/uniswap_v3/collector/metrics_collector.hpp"

#include <cmath>

#include "kvq/uniswap_v3/collector/collector_math.hpp"

namespace kvq::uniswap_v3 {

namespace {

// The result is signed: decimals 6 and 18 give −12, so the price factor is 1e-12 and the
// square-root factor 1e-6.
int decimal_shift(std::uint8_t decimals0, std::uint8_t decimals1) {
  return static_cast<int>(decimals0) - static_cast<int>(decimals1);
}

}  // namespace

double sqrt_price_decimal_shift(std::uint8_t decimals0, std::uint8_t decimals1) {
  // The halving is done in double so that an odd difference keeps its half: decimals 8 and 5 give
  // 10^1.5, about 31.62.
  return std::pow(10.0, static_cast<double>(decimal_shift(decimals0, decimals1)) * 0.5);
}

double adjusted_sqrt_price(const wideint::U160& sqrt_price_x96, std::uint8_t decimals0, std::uint8_t decimals1) {
  return adjusted_sqrt_price(sqrt_price_x96, sqrt_price_decimal_shift(decimals0, decimals1));
}

double adjusted_price(const wideint::U160& sqrt_price_x96, std::uint8_t decimals0, std::uint8_t decimals1) {
  return adjusted_price(sqrt_price_x96, sqrt_price_decimal_shift(decimals0, decimals1));
}

UniswapV3MetricsCollector new_metrics_collector(CollectorStart start) {
  const double price = adjusted_price(start.sqrt_price_x96, start.token_decimals[0], start.token_decimals[1]);
  return UniswapV3MetricsCollector{
      .id = std::move(start.id),
      .fee = start.fee,
      .tick_spacing = start.tick_spacing,
      .tokens = std::move(start.tokens),
      .token_decimals = start.token_decimals,
      .last_tick = start.tick,
      .last_liquidity = start.liquidity,
      .last_sqrt_price_x96 = start.sqrt_price_x96,
      .ticks_liquidity_net = std::move(start.ticks_liquidity_net),
      .total_volume = {0.0, 0.0},
      .total_fee = {0.0, 0.0},
      .lvr = ProtocolLvr{start.block, price, price, 0.0, 0.0},
      .positions = {},
      .labeled_positions = {},
  };
}

PositionMetrics new_position_metrics(sim::UtcTime timestamp, const wideint::U160& sqrt_price_x96,
                                     const TickRange& range, std::uint8_t decimals0, std::uint8_t decimals1) {
  const double scale = powi(10.0, decimal_shift(decimals0, decimals1));
  // Tick t stands for the raw price 1.0001^t, so tick 0 gives `scale` itself. The power grows with
  // the tick, so ordered ticks give ordered bounds, which `clamp_to_range` needs of their square
  // roots.
  const double lower = std::pow(1.0001, range.lower.value()) * scale;
  const double upper = std::pow(1.0001, range.upper.value()) * scale;
  PositionMetrics m;
  m.price_range = {lower, upper};
  m.sqrt_price_range = {std::sqrt(lower), std::sqrt(upper)};
  m.initial_sqrt_price = adjusted_sqrt_price(sqrt_price_x96, decimals0, decimals1);
  m.last_lvr_update = timestamp;
  return m;
}

}  // namespace kvq::uniswap_v3
