#include "kvq/metrics/rolling_steps.hpp"

#include <algorithm>

namespace kvq::metrics::detail {

std::expected<void, MetricsError> check_view(const TimeseriesView& view, Duration sampling) {
  if (auto ok = view.check_integrity(); !ok) return ok;
  return view.check_sampling(sampling);
}

void push_rolling(SingleTimeseries& out, const SingleTimeseries& series, std::size_t length,
                  WindowStatistic statistic) {
  const auto values = rolling_statistic(statistic, series.value_data(), length);
  const auto stamps = series.timestamps().subspan(length - 1);
  for (std::size_t i = 0; i < values.size(); ++i) out.push(stamps[i], values[i]);
}

std::expected<ReturnWindows, MetricsError> prepare_return_windows(const ReturnsView& view, Duration sampling,
                                                                  Duration window) {
  if (auto ok = check_view(view, sampling); !ok) return std::unexpected(ok.error());
  auto returns = view.returns();
  if (!returns) return std::unexpected(returns.error());
  auto prepared = prepare_rolling_window(**returns, sampling, window);
  if (!prepared) return std::unexpected(prepared.error());
  return ReturnWindows{std::move(*returns), std::move(*prepared)};
}

std::expected<SingleTimeseries, MetricsError> excess_return_ratio(const ReturnsView& view, Duration sampling,
                                                                  Duration window, double rate,
                                                                  WindowStatistic denominator) {
  auto prepared = prepare_return_windows(view, sampling, window);
  if (!prepared) return std::unexpected(prepared.error());
  SingleTimeseries& out = prepared->window.output;
  const std::size_t l = prepared->window.length;
  if (l == 0) return std::move(out);
  const SingleTimeseries& returns = *prepared->returns;
  // The returns are the view's own, so they are annualised without converting again.
  auto annualized = annualized_over_returns(returns, sampling, window);
  if (!annualized) return std::unexpected(annualized.error());

  const auto below = rolling_statistic(denominator, returns.value_data(), l);
  const auto yearly = annualized->value_data();
  const auto stamps = annualized->timestamps();
  const std::size_t count = std::min(below.size(), yearly.size());
  for (std::size_t i = 0; i < count; ++i) out.push(stamps[i], (yearly[i] - rate) / below[i]);
  return std::move(out);
}

}  // namespace kvq::metrics::detail
