#pragma once
// Small builders for the metrics tests: instants on a day grid and series from
// plain lists.
#include <chrono>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "kvq/metrics/single_timeseries.hpp"

namespace kvq::metrics::testing {

inline constexpr Duration kDay = std::chrono::days(1);
inline constexpr Duration kHour = std::chrono::hours(1);

// 2023-01-01T00:00:00Z plus an offset.
inline Instant at(Duration offset) { return Instant(std::chrono::sys_days(std::chrono::year{2023} / 1 / 1)) + offset; }

inline std::vector<Instant> instants(const std::vector<Duration>& offsets) {
  std::vector<Instant> out;
  for (auto offset : offsets) out.push_back(at(offset));
  return out;
}

// A series of the values one `step` apart, declaring `step` as its sampling.
inline SingleTimeseries regular(const std::vector<double>& values, Duration step = kDay) {
  std::vector<Instant> stamps;
  for (std::size_t i = 0; i < values.size(); ++i) stamps.push_back(at(static_cast<long>(i) * step));
  auto series = SingleTimeseries::create(std::move(stamps), values, step);
  EXPECT_TRUE(series.has_value()) << series.error().message();
  return std::move(*series);
}

inline std::vector<double> values_of(const SingleTimeseries& series) {
  auto data = series.value_data();
  return {data.begin(), data.end()};
}

}  // namespace kvq::metrics::testing
