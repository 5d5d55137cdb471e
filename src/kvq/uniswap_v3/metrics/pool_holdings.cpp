#include "kvq/uniswap_v3/metrics/pool_holdings.hpp"

#include <cmath>
#include <optional>
#include <span>

#include "kvq/uniswap_v3/collector/collector_math.hpp"
#include "kvq/uniswap_v3/collector/position_value.hpp"

namespace kvq::uniswap_v3 {

void TickSqrtPrices::refresh(const std::map<wideint::I24, wideint::i128>& ticks, Pair<std::uint8_t> decimals) {
  decimals_ = decimals;
  ticks_.clear();
  sqrt_prices_.clear();
  const auto [d0, d1] = decimals;
  const double shift = powi(10.0, static_cast<std::int64_t>(d0) - static_cast<std::int64_t>(d1));
  for (const auto& [tick, net] : ticks) {
    ticks_.push_back(tick);
    sqrt_prices_.push_back(std::sqrt(std::pow(1.0001, tick.value()) * shift));
  }
}

namespace {

// The holdings over the stretches between `ticks`, each tick's square-root price in
// `bounds` at its place in `kept`; none when a tick is not the one kept at its place.
std::optional<Pair<double>> holdings_over(const std::map<wideint::I24, wideint::i128>& ticks,
                                          std::span<const wideint::I24> kept, std::span<const double> bounds,
                                          const PoolPrice& pool) {
  if (kept.size() != ticks.size()) return std::nullopt;
  const double sigma = pool.sqrt_price;
  const double g = pool.liquidity_scale;
  Pair<double> out{0.0, 0.0};
  wideint::i128 net = 0;
  auto tick = ticks.begin();
  if (tick->first != kept[0]) return std::nullopt;
  double a = bounds[0];
  for (std::size_t at = 1; at < bounds.size(); ++at) {
    // Wrapping, as the pool's own sums never leave the range.
    net = static_cast<wideint::i128>(static_cast<wideint::u128>(net) + static_cast<wideint::u128>(tick->second));
    ++tick;
    if (tick->first != kept[at]) return std::nullopt;
    const double b = bounds[at];
    const double l = static_cast<double>(net);
    const double c = clamp_to_range(sigma, a, b);
    out.first += l * g / c - l * g / b;
    out.second += (c - a) * l * g;
    a = b;
  }
  return out;
}

}  // namespace

Pair<double> pool_holdings(const UniswapV3MetricsCollector& collector, const PoolPrice& pool,
                           TickSqrtPrices& sqrt_prices) {
  const auto& ticks = collector.ticks_liquidity_net;
  if (ticks.size() < 2) return {0.0, 0.0};
  // The ticks are checked as they are read; prices kept for other ticks are worked out again.
  const auto kept = [&] { return sqrt_prices.kept_ticks(collector.token_decimals); };
  if (auto held = holdings_over(ticks, kept(), sqrt_prices.kept_sqrt_prices(), pool)) return *held;
  sqrt_prices.refresh(ticks, collector.token_decimals);
  return *holdings_over(ticks, kept(), sqrt_prices.kept_sqrt_prices(), pool);
}

}  // namespace kvq::uniswap_v3
