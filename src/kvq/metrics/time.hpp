#pragma once
// Instants and durations of the time-series tools. Instants are UTC with
// nanosecond precision; durations are exact nanosecond counts. Whole-unit
// conversions truncate toward zero, which is what every window and
// annualisation rule of the metrics relies on.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace kvq::metrics {

using Duration = std::chrono::nanoseconds;
using Instant = std::chrono::sys_time<Duration>;

// 365 days: the year of every annualised figure.
inline constexpr std::int64_t kSecondsPerYear = 31'536'000;

// Whole milliseconds of a duration, truncated toward zero.
constexpr std::int64_t whole_millis(Duration d) { return d.count() / 1'000'000; }

// Whole seconds of a duration, truncated toward zero.
constexpr std::int64_t whole_seconds(Duration d) { return d.count() / 1'000'000'000; }

// A duration in years: its whole seconds over the seconds of a year.
inline double years_of(Duration d) {
  return static_cast<double>(whole_seconds(d)) / static_cast<double>(kSecondsPerYear);
}

// Debug rendering of an optional sampling, for messages: "None" or
// "Some(<seconds>s <nanoseconds>ns)" with the nanoseconds in 0..999,999,999.
std::string debug_sampling(const std::optional<Duration>& sampling);

}  // namespace kvq::metrics
