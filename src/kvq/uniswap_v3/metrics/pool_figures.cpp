/*
 * Fixes the pool's price at construction and fetches token spots through the observation context
 * on demand, handing a failed fetch back as a MetricError.
 */
#include "kvq/uniswap_v3/metrics/pool_figures.hpp"

#include <fmt/format.h>

#include "kvq/uniswap_v3/metrics/pool_metrics_plan.hpp"

namespace kvq::uniswap_v3 {

// With a plan, tick prices refreshed through this object stay in the plan; without one they go
// with it.
PoolFigures::PoolFigures(const UniswapV3MetricsCollector& collector, const ObservationContext& context)
    : c_(collector),
      ctx_(context),
      price_(context.plan != nullptr ? pool_price(collector, context.plan->scales(collector.token_decimals))
                                     : pool_price(collector)),
      tick_sqrt_prices_(context.plan != nullptr ? context.plan->tick_sqrt_prices() : own_tick_sqrt_prices_) {}

MetricValue PoolFigures::spot(std::size_t token) {
  std::optional<double>& known = spots_[token];
  // Only a success is stored, so a failed spot is asked for again; `token` must already be 0 or 1.
  if (!known) {
    auto got = ctx_.spots.spot(c_.tokens[token], ctx_.spots.numeraire(), ctx_.clock);
    if (!got) return std::unexpected(MetricError{std::move(got.error())});
    known = *got;
  }
  return *known;
}

MetricValue PoolFigures::in_numeraire(double x0, double x1) {
  const MetricValue s0 = spot(0);
  if (!s0) return s0;
  const MetricValue s1 = spot(1);
  if (!s1) return s1;
  // Amounts 2 and 3 at spots 5 and 1 give 13.
  return x0 * *s0 + x1 * *s1;
}

std::expected<std::size_t, MetricError> PoolFigures::token_index(std::optional<fields::WhitelistIndex> token) const {
  // An absent token fails just as index 2 does.
  if (token && token->value < 2) return static_cast<std::size_t>(token->value);
  return std::unexpected(MetricError{
      sim::ErrorReport::msg(fmt::format("Token must be one of ({},{})", c_.tokens.first, c_.tokens.second))});
}

}  // namespace kvq::uniswap_v3
