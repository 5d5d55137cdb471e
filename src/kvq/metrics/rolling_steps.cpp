/*
 * Takes a view from its checks to finished points for the rolling metrics: check_view guards the
 * input, prepare_return_windows obtains the returns and the window length over them, and
 * push_rolling or excess_return_ratio appends one value per window. A window length of 0 must be
 * handled before computing, since the statistics need at least one point.
 */
#include "kvq/metrics/detail/rolling_steps.hpp"

#include <algorithm>

#include "kvq/base/try.hpp"

namespace kvq::metrics::detail {

std::expected<void, MetricsError> check_view(const TimeseriesView& view, Duration sampling) {
  // Integrity goes first, so a series that fails it reports that error and its sampling is not
  // tested.
  if (auto ok = view.check_integrity(); !ok) return ok;
  return view.check_sampling(sampling);
}

void push_rolling(SingleTimeseries& out, const SingleTimeseries& series, std::size_t length,
                  WindowStatistic statistic) {
  const auto values = rolling_statistic(statistic, series.value_data(), length);
  // The first window ends at index length - 1: five points with length 3 give three values,
  // stamped from index 2 on.
  const auto stamps = series.timestamps().subspan(length - 1);
  for (std::size_t i = 0; i < values.size(); ++i) out.push(stamps[i], values[i]);
}

std::expected<ReturnWindows, MetricsError> prepare_return_windows(const ReturnsView& view, Duration sampling,
                                                                  Duration window) {
  KVQ_TRY(check_view(view, sampling));
  auto returns = KVQ_TRY(view.returns());
  auto prepared = KVQ_TRY(prepare_rolling_window(*returns, sampling, window));
  return ReturnWindows{std::move(returns), std::move(prepared)};
}

std::expected<SingleTimeseries, MetricsError> excess_return_ratio(const ReturnsView& view, Duration sampling,
                                                                  Duration window, double rate,
                                                                  WindowStatistic denominator) {
  auto prepared = KVQ_TRY(prepare_return_windows(view, sampling, window));
  SingleTimeseries& out = prepared.window.output;
  const std::size_t l = prepared.window.length;
  if (l == 0) return std::move(out);
  const SingleTimeseries& returns = *prepared.returns;
  // The returns are the view's own, so they are annualised without converting again.
  auto annualized = KVQ_TRY(annualized_over_returns(returns, sampling, window));

  const auto below = rolling_statistic(denominator, returns.value_data(), l);
  const auto yearly = annualized.value_data();
  const auto stamps = annualized.timestamps();
  const std::size_t count = std::min(below.size(), yearly.size());
  // A denominator of 0 gives an infinity or NaN, which goes out as a value and not as an error.
  for (std::size_t i = 0; i < count; ++i) out.push(stamps[i], (yearly[i] - rate) / below[i]);
  return std::move(out);
}

}  // namespace kvq::metrics::detail
