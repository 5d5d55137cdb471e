#include <cmath>
#include <limits>

#include "kvq/metrics/financial_metrics.hpp"
#include "kvq/metrics/rolling_steps.hpp"
#include "kvq/metrics/rolling_window.hpp"

namespace kvq::metrics {

std::expected<SingleTimeseries, MetricsError> rolling_volatility(const ReturnsView& view,
                                                                 Duration sampling, Duration window) {
  if (auto ok = detail::check_view(view, sampling); !ok) return std::unexpected(ok.error());
  auto returns = view.returns();
  if (!returns) return std::unexpected(returns.error());
  auto prepared = prepare_rolling_window(**returns, sampling, window);
  if (!prepared) return std::unexpected(prepared.error());
  if (prepared->length == 0) return std::move(prepared->output);
  const std::size_t l = prepared->length;

  const double root_years = std::sqrt(years_of(window));
  SingleTimeseries& out = prepared->output;
  for (const auto& w : (*returns)->rolling_windows(l)) {
    const double value = l == 1 ? std::numeric_limits<double>::quiet_NaN()
                                : detail::sample_deviation(w.values) / root_years;
    out.push(w.timestamps.back(), value);
  }
  return std::move(out);
}

}  // namespace kvq::metrics
