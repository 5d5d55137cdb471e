#pragma once
// An instant that the spot section of a document gives as a whole number of
// seconds since 1970-01-01T00:00:00 UTC (negative before it).
#include <chrono>
#include <expected>

#include "kvq/serial/codec.hpp"

namespace kvq::spot {

struct UnixTime {
  std::chrono::sys_seconds value;

  std::int64_t seconds() const { return value.time_since_epoch().count(); }
  friend bool operator==(const UnixTime&, const UnixTime&) = default;
};

}  // namespace kvq::spot

namespace kvq::serial {

// Read from an integer that names a calendar date between the years -262144 and
// 262143 ("value is not a legal timestamp: {n}" beyond); any other value fails with
// "invalid type: {}, expected a unix timestamp in seconds". Written as the integer.
template <>
struct Codec<spot::UnixTime> {
  static std::expected<spot::UnixTime, Error> read(Reader& r);
  static Value write(const spot::UnixTime& x, const WriteContext&) { return Value::integer(x.seconds()); }
  // Definition "Timestamp": a signed 64-bit integer.
  static Value schema(SchemaGenerator& g);
};

}  // namespace kvq::serial
