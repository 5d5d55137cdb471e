#pragma once
// The clock's instants: UTC with nanosecond precision, held as a signed 64-bit count
// of nanoseconds since 1970-01-01T00:00:00Z, so they run from
// 1677-09-21T00:12:43.145224192Z to 2262-04-11T23:47:16.854775807Z. Their text is
// RFC 3339.
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace kvq::sim {

using UtcDuration = std::chrono::nanoseconds;
using UtcTime = std::chrono::sys_time<UtcDuration>;

// RFC 3339 in UTC with the suffix Z: "2015-07-30T15:26:13Z"; a sub-second part
// that is not zero gets 3, 6 or 9 digits, the fewest that hold it exactly.
std::string to_rfc3339(UtcTime t);

enum class Rfc3339Error : std::uint8_t {
  Syntax,      // not an RFC 3339 date-time, or a date or time of day that does not exist
  OutOfRange,  // a real instant that a UtcTime cannot hold
};

// RFC 3339 text: "YYYY-MM-DDTHH:MM:SS", optional fraction (digits past the ninth
// are dropped), then "Z" or an offset "+HH:MM" / "-HH:MM", which is taken away to
// give the UTC instant. "T" and "Z" may be lower case. The year may also be a sign
// and four or more digits, the form of years outside 0 to 9999 ("+10000",
// "-0001"): refused as out of range, like a leap second (:60), which has no UtcTime.
std::expected<UtcTime, Rfc3339Error> parse_rfc3339(std::string_view text);

}  // namespace kvq::sim
