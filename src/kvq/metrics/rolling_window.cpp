/*
 * Turns a window and a sampling, both cut to whole milliseconds, into a window length in points
 * and an output series to fill. A returned length of 0 means that the output is already complete:
 * empty when the series is shorter than the window, or one NaN per input instant when the window
 * itself is 0 points long.
 */
#include "kvq/metrics/detail/rolling_window.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include "kvq/base/try.hpp"

namespace kvq::metrics {

std::expected<PreparedWindow, MetricsError> prepare_rolling_window(const SingleTimeseries& series, Duration sampling,
                                                                   Duration window) {
  const std::int64_t s = whole_millis(sampling);
  const std::int64_t w = whole_millis(window);
  if (s == 0) return std::unexpected(MetricsError::sampling_too_short());
  if (w % s != 0) return std::unexpected(MetricsError::window_not_multiple_of_sampling());
  const std::int64_t l = w / s;
  if (l < 0) return std::unexpected(MetricsError::negative_window());
  const auto length = static_cast<std::size_t>(l);
  const std::size_t m = series.len();

  if (m < length) {
    if (sampling.count() <= 0) return std::unexpected(MetricsError::invalid_negative_sampling());
    return PreparedWindow{KVQ_TRY(SingleTimeseries::with_capacity(sampling, 0)), 0};
  }
  if (length == 0) {
    const auto stamps = series.timestamps();
    auto nan_series =
        KVQ_TRY(SingleTimeseries::create(std::vector<Instant>(stamps.begin(), stamps.end()),
                                         std::vector<double>(m, std::numeric_limits<double>::quiet_NaN()), sampling));
    return PreparedWindow{std::move(nan_series), 0};
  }
  // A window ends at each point from the length-th on, so 10 points with length 3 leave room for 8
  // results.
  return PreparedWindow{KVQ_TRY(SingleTimeseries::with_capacity(sampling, m - length + 1)), length};
}

}  // namespace kvq::metrics
