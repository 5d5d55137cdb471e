#pragma once
// Steps the rolling metrics share; internal to the metrics component.
#include <algorithm>
#include <cstddef>
#include <expected>
#include <span>

#include "kvq/metrics/rolling_window.hpp"
#include "kvq/metrics/single_timeseries.hpp"

namespace kvq::metrics::detail {

// The checks every checked metric starts with: integrity, then the sampling.
std::expected<void, MetricsError> check_view(const TimeseriesView& view, Duration sampling);

// sqrt(sum((x - mean)^2) / (n - 1)), sums from 0.0 in index order.
double sample_deviation(std::span<const double> xs);

// The annualised return of every window of the returns series `returns`.
std::expected<SingleTimeseries, MetricsError> annualized_over_returns(const SingleTimeseries& returns,
                                                                      Duration sampling,
                                                                      Duration window);

// A checked view's returns with the window prepared over them. When
// `window.length` is 0 the prepared output already is the metric's result.
struct ReturnWindows {
  LentOrOwnedSeries returns;
  PreparedWindow window;
};

std::expected<ReturnWindows, MetricsError> prepare_return_windows(const ReturnsView& view, Duration sampling,
                                                                  Duration window);

// (annualised return - rate) / denominator(window's returns) for every window,
// the shape of the Sharpe and Sortino ratios.
template <typename Denominator>
std::expected<SingleTimeseries, MetricsError> excess_return_ratio(const ReturnsView& view, Duration sampling,
                                                                  Duration window, double rate,
                                                                  Denominator denominator) {
  auto prepared = prepare_return_windows(view, sampling, window);
  if (!prepared) return std::unexpected(prepared.error());
  SingleTimeseries& out = prepared->window.output;
  if (prepared->window.length == 0) return std::move(out);
  const SingleTimeseries& returns = *prepared->returns;
  // The returns are the view's own, so they are annualised without converting again.
  auto annualized = annualized_over_returns(returns, sampling, window);
  if (!annualized) return std::unexpected(annualized.error());

  const auto windows = returns.rolling_windows(prepared->window.length);
  const auto yearly = annualized->value_data();
  const std::size_t count = std::min<std::size_t>(windows.size(), yearly.size());
  for (std::size_t i = 0; i < count; ++i) {
    const auto w = windows[i];
    out.push(w.timestamps.back(), (yearly[i] - rate) / denominator(w.values));
  }
  return std::move(out);
}

}  // namespace kvq::metrics::detail
