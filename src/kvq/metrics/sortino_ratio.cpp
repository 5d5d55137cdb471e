#include <cmath>

#include "kvq/metrics/detail/rolling_steps.hpp"
#include "kvq/metrics/financial_metrics.hpp"

namespace kvq::metrics {

std::expected<SingleTimeseries, MetricsError> rolling_sortino_ratio(const ReturnsView& view, Duration sampling,
                                                                    Duration window, double risk_free_rate) {
  // The sample deviation of the window's negative returns around their own
  // mean (NaN is not negative); undefined with fewer than two.
  return detail::excess_return_ratio(view, sampling, window, risk_free_rate,
                                     {detail::WindowStatistic::Kind::downside_volatility, std::sqrt(years_of(window))});
}

}  // namespace kvq::metrics
