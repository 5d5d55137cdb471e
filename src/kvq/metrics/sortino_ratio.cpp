#include <cmath>
#include <limits>
#include <vector>

#include "kvq/metrics/financial_metrics.hpp"
#include "kvq/metrics/rolling_steps.hpp"

namespace kvq::metrics {

std::expected<SingleTimeseries, MetricsError> rolling_sortino_ratio(const ReturnsView& view,
                                                                    Duration sampling, Duration window,
                                                                    double risk_free_rate) {
  const double root_years = std::sqrt(years_of(window));
  std::vector<double> negatives;
  // The sample deviation of the window's negative returns around their own
  // mean (NaN is not negative); undefined with fewer than two.
  return detail::excess_return_ratio(view, sampling, window, risk_free_rate, [&](std::span<const double> returns) {
    negatives.clear();
    for (double r : returns) {
      if (r < 0.0) negatives.push_back(r);
    }
    return negatives.size() < 2 ? std::numeric_limits<double>::quiet_NaN()
                                : detail::sample_deviation(negatives) / root_years;
  });
}

}  // namespace kvq::metrics
