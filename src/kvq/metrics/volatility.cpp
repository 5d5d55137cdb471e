#include <cmath>
#include <limits>

#include "kvq/metrics/financial_metrics.hpp"
#include "kvq/metrics/rolling_steps.hpp"

namespace kvq::metrics {

std::expected<SingleTimeseries, MetricsError> rolling_volatility(const ReturnsView& view,
                                                                 Duration sampling, Duration window) {
  auto prepared = detail::prepare_return_windows(view, sampling, window);
  if (!prepared) return std::unexpected(prepared.error());
  SingleTimeseries& out = prepared->window.output;
  const std::size_t l = prepared->window.length;
  if (l == 0) return std::move(out);

  const double root_years = std::sqrt(years_of(window));
  for (const auto& w : prepared->returns->rolling_windows(l)) {
    const double value = l == 1 ? std::numeric_limits<double>::quiet_NaN()
                                : detail::sample_deviation(w.values) / root_years;
    out.push(w.timestamps.back(), value);
  }
  return std::move(out);
}

}  // namespace kvq::metrics
