#pragma once
// The window arithmetic every rolling metric shares.
#include <cstddef>
#include <expected>

#include "kvq/metrics/single_timeseries.hpp"

namespace kvq::metrics {

struct PreparedWindow {
  // The output skeleton: empty with room for every window, or, when the window
  // is shorter than one sampling period, the input's instants with NaN values.
  SingleTimeseries output;
  // Points per window; 0 when the skeleton already is the result.
  std::size_t length;
};

std::expected<PreparedWindow, MetricsError> prepare_rolling_window(const SingleTimeseries& series, Duration sampling,
                                                                   Duration window);

}  // namespace kvq::metrics
