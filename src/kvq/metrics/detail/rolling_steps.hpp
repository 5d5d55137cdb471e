#pragma once
// Steps the rolling metrics share; internal to the metrics component.
#include <cstddef>
#include <expected>
#include <span>

#include "kvq/metrics/detail/rolling_window.hpp"
#include "kvq/metrics/detail/window_statistics.hpp"
#include "kvq/metrics/single_timeseries.hpp"

namespace kvq::metrics::detail {

// The checks every checked metric starts with: integrity, then the sampling.
std::expected<void, MetricsError> check_view(const TimeseriesView& view, Duration sampling);

// Appends one point per window of `length` points of `series`: `statistic` of
// the window's values, stamped with the window's last instant.
void push_rolling(SingleTimeseries& out, const SingleTimeseries& series, std::size_t length, WindowStatistic statistic);

// The annualised return of every window of the returns series `returns`.
std::expected<SingleTimeseries, MetricsError> annualized_over_returns(const SingleTimeseries& returns,
                                                                      Duration sampling, Duration window);

// A checked view's returns with the window prepared over them. When
// `window.length` is 0 the prepared output already is the metric's result.
struct ReturnWindows {
  LentOrOwnedSeries returns;
  PreparedWindow window;
};

std::expected<ReturnWindows, MetricsError> prepare_return_windows(const ReturnsView& view, Duration sampling,
                                                                  Duration window);

// (annualised return - rate) / `denominator` of the window's returns for every
// window, the shape of the Sharpe and Sortino ratios.
std::expected<SingleTimeseries, MetricsError> excess_return_ratio(const ReturnsView& view, Duration sampling,
                                                                  Duration window, double rate,
                                                                  WindowStatistic denominator);

}  // namespace kvq::metrics::detail
