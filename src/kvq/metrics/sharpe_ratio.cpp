#include <cmath>
#include <limits>

#include "kvq/metrics/financial_metrics.hpp"
#include "kvq/metrics/rolling_steps.hpp"

namespace kvq::metrics {

std::expected<SingleTimeseries, MetricsError> rolling_sharpe_ratio(const ReturnsView& view,
                                                                   Duration sampling, Duration window,
                                                                   double risk_free_rate) {
  const double root_years = std::sqrt(years_of(window));
  // The volatility of the window, exactly as rolling_volatility computes it.
  return detail::excess_return_ratio(view, sampling, window, risk_free_rate, [&](std::span<const double> returns) {
    return returns.size() < 2 ? std::numeric_limits<double>::quiet_NaN()
                              : detail::sample_deviation(returns) / root_years;
  });
}

}  // namespace kvq::metrics
