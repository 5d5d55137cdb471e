/*
 * Reads a Unix timestamp from a document integer and describes it in the schema. The accepted
 * range is computed at compile time from two calendar dates, and read compares against it before
 * narrowing to 64 bits.
 */
#include "kvq/spot/unix_time.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <string>

#include "kvq/base/try.hpp"
#include "kvq/serial/schema.hpp"

namespace kvq::serial {
namespace {

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
constexpr std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) {
  // Years are counted from March, which puts the leap day at the end of a year.
  y -= m <= 2 ? 1 : 0;
  // Division truncates towards zero, so negative years are shifted to round down: y = -1 gives era
  // -1 and yoe 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // A 400-year era has 146097 days. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and
  // doe 135080; 584388 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

constexpr std::int64_t kSecondsPerDay = 86400;
// The calendar dates a timestamp may name: -262144-01-01 to 262143-12-31.
constexpr std::int64_t kFirstSecond = days_from_civil(-262144, 1, 1) * kSecondsPerDay;
// Adds a day less one second to reach 23:59:59 of the last date.
constexpr std::int64_t kLastSecond = days_from_civil(262143, 12, 31) * kSecondsPerDay + kSecondsPerDay - 1;

std::string integer_text(const Value& v) {
  if (v.kind() == Kind::UInt) return fmt::format("{}", v.as_uint());
  return fmt::format("{}", v.as_negint());
}

}  // namespace

std::expected<spot::UnixTime, Error> Codec<spot::UnixTime>::read(Reader& r) {
  const Value* v = KVQ_TRY(r.scalar());
  if (!v->is_integer()) return std::unexpected(r.invalid_type(*v, "a unix timestamp in seconds"));
  // Compared in 128 bits, so a number too large for 64 bits is rejected here and the casts below
  // cannot change the value.
  const bool in_range = v->kind() == Kind::UInt ? v->as_uint() <= static_cast<u128>(kLastSecond)
                                                : v->as_negint() >= static_cast<i128>(kFirstSecond);
  if (!in_range)
    return std::unexpected(r.at(errors::custom("value is not a legal timestamp: " + integer_text(*v)), *v));
  const auto seconds =
      v->kind() == Kind::UInt ? static_cast<std::int64_t>(v->as_uint()) : static_cast<std::int64_t>(v->as_negint());
  return spot::UnixTime{std::chrono::sys_seconds(std::chrono::seconds(seconds))};
}

Value Codec<spot::UnixTime>::schema(SchemaGenerator& g) {
  return g.definition_reference("Timestamp", "simulator::config::timestamp::Timestamp",
                                [](SchemaGenerator& inner) { return Codec<std::int64_t>::schema(inner); });
}

}  // namespace kvq::serial
