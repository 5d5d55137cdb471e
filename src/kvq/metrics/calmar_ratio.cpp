#include "kvq/base/try.hpp"
#include "kvq/metrics/detail/rolling_steps.hpp"
#include "kvq/metrics/financial_metrics.hpp"

namespace kvq::metrics {

std::expected<SingleTimeseries, MetricsError> rolling_calmar_ratio(const ReturnsAndValuesView& view, Duration sampling,
                                                                   Duration window, double risk_free_rate) {
  auto prepared = KVQ_TRY(detail::prepare_return_windows(view, sampling, window));
  SingleTimeseries& out = prepared.window.output;
  if (prepared.window.length == 0) return std::move(out);
  auto annualized = KVQ_TRY(detail::annualized_over_returns(*prepared.returns, sampling, window));
  auto drawdowns = KVQ_TRY(rolling_max_drawdown(view, sampling, window));

  // The return over prices i .. i + l pairs with the drawdown over prices
  // i + 1 .. i + l: both end at the same instant.
  const auto yearly = annualized.value_data();
  const auto falls = drawdowns.value_data();
  if (falls.size() != yearly.size() + 1) panic("drawdown windows must outnumber return windows by one");
  const auto stamps = annualized.timestamps();
  for (std::size_t i = 0; i < yearly.size(); ++i) out.push(stamps[i], (yearly[i] - risk_free_rate) / -falls[i + 1]);
  return std::move(out);
}

}  // namespace kvq::metrics
