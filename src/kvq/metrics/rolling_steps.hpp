#pragma once
// Steps the rolling metrics share; internal to the metrics component.
#include <expected>
#include <span>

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

}  // namespace kvq::metrics::detail
