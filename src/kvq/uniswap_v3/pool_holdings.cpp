/*
 * Derives the token amounts behind the pool's liquidity at its current price, treating each gap
 * between neighbouring ticks as one range of constant liquidity. The square-root prices of the
 * ticks come from a cache owned by the caller, so repeated calls over unchanged ticks skip the
 * powers and roots.
 */
#include "kvq/uniswap_v3/pool_holdings.hpp"

#include <algorithm>
#include <cmath>
#include <ranges>

#include "kvq/uniswap_v3/collector_math.hpp"
#include "kvq/uniswap_v3/position_value.hpp"

namespace kvq::uniswap_v3 {

const std::vector<double>& TickSqrtPrices::at(const std::map<wideint::I24, wideint::i128>& ticks,
                                              Pair<std::uint8_t> decimals) {
  // Only tick indexes and decimals decide the result, so a changed net liquidity still hits the
  // cache.
  if (decimals == decimals_ && std::ranges::equal(ticks_, ticks | std::views::keys)) return sqrt_prices_;
  decimals_ = decimals;
  ticks_.clear();
  sqrt_prices_.clear();
  const auto [d0, d1] = decimals;
  // Decimals 18 and 6 give a shift of 10^12.
  const double shift = powi(10.0, static_cast<std::int64_t>(d0) - static_cast<std::int64_t>(d1));
  for (const auto& [tick, net] : ticks) {
    ticks_.push_back(tick);
    sqrt_prices_.push_back(std::sqrt(std::pow(1.0001, tick.value()) * shift));
  }
  return sqrt_prices_;
}

Pair<double> pool_holdings(const UniswapV3MetricsCollector& collector, const PoolPrice& pool,
                           TickSqrtPrices& sqrt_prices) {
  const auto& ticks = collector.ticks_liquidity_net;
  Pair<double> out{0.0, 0.0};
  if (ticks.size() < 2) return out;
  const std::vector<double>& bounds = sqrt_prices.at(ticks, collector.token_decimals);
  const double sigma = pool.sqrt_price;
  const double g = pool.liquidity_scale;
  wideint::i128 net = 0;
  auto lower = ticks.begin();
  double a = bounds[0];
  // `lower` trails `at` by one: nets +5 and -5 make one range holding 5.
  for (std::size_t at = 1; at < bounds.size(); ++at, ++lower) {
    // Wrapping, as the pool's own sums never leave the range.
    net = static_cast<wideint::i128>(static_cast<wideint::u128>(net) + static_cast<wideint::u128>(lower->second));
    const double b = bounds[at];
    const double l = static_cast<double>(net);
    // With c equal to b the token0 terms cancel; with c equal to a token1 is zero.
    const double c = clamp_to_range(sigma, a, b);
    out.first += l * g / c - l * g / b;
    out.second += (c - a) * l * g;
    a = b;
  }
  return out;
}

}  // namespace kvq::uniswap_v3
