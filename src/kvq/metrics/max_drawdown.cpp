/*
 * Checks the view, sizes the windows over its values, then appends each window's deepest fall from
 * its running peak: values 100, 120, 90 give (90 - 120) / 120 = -0.25.
 */
#include "kvq/base/try.hpp"
#include "kvq/metrics/detail/rolling_steps.hpp"
#include "kvq/metrics/detail/rolling_window.hpp"
#include "kvq/metrics/financial_metrics.hpp"

namespace kvq::metrics {

std::expected<SingleTimeseries, MetricsError> rolling_max_drawdown(const ValuesView& view, Duration sampling,
                                                                   Duration window) {
  KVQ_TRY(detail::check_view(view, sampling));
  const SingleTimeseries values = view.values();
  auto prepared = KVQ_TRY(prepare_rolling_window(values, sampling, window));
  if (prepared.length == 0) return std::move(prepared.output);

  // The statistic's parameter stays at its default, as the drawdown needs no scaling by years.
  detail::push_rolling(prepared.output, values, prepared.length, {detail::WindowStatistic::Kind::drawdown});
  return std::move(prepared.output);
}

}  // namespace kvq::metrics
