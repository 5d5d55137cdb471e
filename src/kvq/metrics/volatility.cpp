/*
 * Gives one volatility per rolling window of returns, scaled by the square root of the window's
 * length in years.
 */
#include <cmath>

#include "kvq/base/try.hpp"
#include "kvq/metrics/detail/rolling_steps.hpp"
#include "kvq/metrics/financial_metrics.hpp"

namespace kvq::metrics {

std::expected<SingleTimeseries, MetricsError> rolling_volatility(const ReturnsView& view, Duration sampling,
                                                                 Duration window) {
  auto prepared = KVQ_TRY(detail::prepare_return_windows(view, sampling, window));
  SingleTimeseries& out = prepared.window.output;
  const std::size_t l = prepared.window.length;
  // At length 0 the prepared output goes back as it is; rolling_statistic would panic on such a
  // length.
  if (l == 0) return std::move(out);

  detail::push_rolling(out, *prepared.returns, l,
                       {detail::WindowStatistic::Kind::volatility, std::sqrt(years_of(window))});
  return std::move(out);
}

}  // namespace kvq::metrics
