#pragma once
// Resampling a series to a fixed period with linear interpolation, in one
// forward pass over its points.
#include <expected>
#include <optional>
#include <utility>

#include "kvq/metrics/single_timeseries.hpp"

namespace kvq::metrics {

using SeriesPoint = std::pair<Instant, double>;

// Buckets every `period` from the first instant up to the last one, each valued
// by interpolating between the points around it. An absent period gives the
// same points without a declared sampling.
std::expected<SingleTimeseries, MetricsError> resample_timeseries(const SingleTimeseries& series,
                                                                  std::optional<Duration> period);

// The value at `date` on the line from `lower` to `upper`, with the spacing
// counted in whole seconds. Requires lower's instant < date <= upper's instant.
double interpolate_at(const SeriesPoint& lower, const SeriesPoint& upper, Instant date);

}  // namespace kvq::metrics
