/*
 * Resamples by walking the bucket dates and the points forward together, so no point is read as a
 * bound twice. `last` and `before_last` hold the bounds of the current segment, and interpolate_at
 * values a date that falls between them.
 */
#include "kvq/metrics/resample_timeseries.hpp"

#include <cstdint>
#include <limits>
#include <vector>

namespace kvq::metrics {

double interpolate_at(const SeriesPoint& lower, const SeriesPoint& upper, Instant date) {
  if (!(lower.first < date && date <= upper.first))
    panic("assertion failed: lower_bound.0 < date && date <= upper_bound.0");
  if (date == upper.first) return upper.second;
  // From 10 at 0 s to 40 at 60 s, the date 20 s gives 30 * (20 / 60) + 10 = 20.
  const auto a = static_cast<double>(whole_seconds(date - lower.first));
  const auto b = static_cast<double>(whole_seconds(upper.first - lower.first));
  return (upper.second - lower.second) * (a / b) + lower.second;
}

std::expected<SingleTimeseries, MetricsError> resample_timeseries(const SingleTimeseries& series,
                                                                  std::optional<Duration> period) {
  const auto stamps = series.timestamps();
  const auto values = series.value_data();
  // Must precede the front and back reads below, which need at least one point.
  if (values.empty()) return SingleTimeseries::create({}, {}, period);
  if (!period) {
    return SingleTimeseries::create(std::vector<Instant>(stamps.begin(), stamps.end()),
                                    std::vector<double>(values.begin(), values.end()), std::nullopt);
  }
  // A period that is not positive never makes a valid sampling; refusing it
  // here also keeps the bucket arithmetic below on positive numbers.
  if (period->count() <= 0) return std::unexpected(MetricsError::invalid_negative_sampling());
  // A positive period below one millisecond becomes 0 here and would divide by zero in the next
  // step.
  const std::int64_t p = whole_millis(*period);
  if (p == 0) return std::unexpected(MetricsError::sampling_too_short());
  const std::int64_t n = whole_millis(stamps.back() - stamps.front()) / p;
  // One more point than whole periods is produced, so n = 2147483647 would already mean 2147483648
  // points.
  if (n >= std::numeric_limits<std::int32_t>::max()) return std::unexpected(MetricsError::too_many_buckets());

  const auto buckets = static_cast<std::size_t>(n) + 1;
  std::vector<Instant> dates;
  std::vector<double> bucket_values;
  dates.reserve(buckets);
  bucket_values.reserve(buckets);

  SeriesPoint last{stamps[0], values[0]};
  SeriesPoint before_last = last;
  std::size_t next = 1;  // the first point not yet visited
  for (std::size_t k = 0; k < buckets; ++k) {
    const Instant date = stamps.front() + static_cast<std::int64_t>(k) * *period;
    double value;
    // The first bucket ends here, as its date is the first instant; interpolate_at would panic on
    // it, since a date must lie after the lower bound.
    if (date == last.first) {
      value = last.second;
    } else if (date < last.first) {
      // Several buckets can share a segment: with points at 0 s and 60 s and a 20 s period, the
      // date 20 s reads the second point and 40 s reuses both bounds here.
      value = interpolate_at(before_last, last, date);
    } else {
      while (next < stamps.size() && stamps[next] < date) ++next;
      if (next == stamps.size()) return std::unexpected(MetricsError::should_not_be_empty());
      const SeriesPoint upper{stamps[next], values[next]};
      ++next;
      value = interpolate_at(last, upper, date);
      before_last = last;
      last = upper;
    }
    dates.push_back(date);
    bucket_values.push_back(value);
  }
  return SingleTimeseries::create(std::move(dates), std::move(bucket_values), period);
}

}  // namespace kvq::metrics
