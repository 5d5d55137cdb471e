/*
 * Writes instants as RFC 3339 text in UTC, and a block number or timestamp as that value with its
 * kind as a label.
 */
#include "kvq/metrics/block_number_or_timestamp.hpp"

#include <fmt/format.h>

namespace kvq::metrics {

std::string rfc3339(Instant instant) {
  using namespace std::chrono;
  // Flooring keeps the time of day non-negative before 1970: one second before the epoch is
  // 23:59:59 on 1969-12-31.
  const auto day = floor<days>(instant);
  const year_month_day date{day};
  const hh_mm_ss time{floor<nanoseconds>(instant - day)};
  const auto nanos = time.subseconds().count();
  std::string fraction;
  // The fraction takes 0, 3, 6 or 9 digits, the fewest that lose nothing: 500,000,000 ns gives
  // ".500" and 1,500 ns gives ".000001500".
  if (nanos % 1'000'000'000 == 0) {
    fraction = "";
  } else if (nanos % 1'000'000 == 0) {
    fraction = fmt::format(".{:03}", nanos / 1'000'000);
  } else if (nanos % 1'000 == 0) {
    fraction = fmt::format(".{:06}", nanos / 1'000);
  } else {
    fraction = fmt::format(".{:09}", nanos);
  }
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}+00:00", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), time.hours().count(),
                     time.minutes().count(), time.seconds().count(), fraction);
}

std::string BlockNumberOrTimestamp::to_string() const {
  if (const auto* number = std::get_if<std::uint64_t>(&value_)) return fmt::format("BlockNumber({})", *number);
  return fmt::format("Timestamp({})", rfc3339(std::get<Instant>(value_)));
}

}  // namespace kvq::metrics
