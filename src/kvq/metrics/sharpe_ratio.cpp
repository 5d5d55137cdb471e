#include <cmath>

#include "kvq/metrics/detail/rolling_steps.hpp"
#include "kvq/metrics/financial_metrics.hpp"

namespace kvq::metrics {

std::expected<SingleTimeseries, MetricsError> rolling_sharpe_ratio(const ReturnsView& view, Duration sampling,
                                                                   Duration window, double risk_free_rate) {
  // The volatility of the window, exactly as rolling_volatility computes it.
  return detail::excess_return_ratio(view, sampling, window, risk_free_rate,
                                     {detail::WindowStatistic::Kind::volatility, std::sqrt(years_of(window))});
}

}  // namespace kvq::metrics
