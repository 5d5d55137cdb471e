#pragma once
// A point of the chain named either by its block number or by its UTC instant.
#include <cstdint>
#include <string>
#include <variant>

#include "kvq/metrics/time.hpp"

namespace kvq::metrics {

class BlockNumberOrTimestamp {
 public:
  static BlockNumberOrTimestamp block_number(std::uint64_t number) { return BlockNumberOrTimestamp(number); }
  static BlockNumberOrTimestamp timestamp(Instant instant) { return BlockNumberOrTimestamp(instant); }

  const std::variant<std::uint64_t, Instant>& value() const { return value_; }

  // "BlockNumber(17000000)" or "Timestamp(2023-01-01T00:00:00+00:00)".
  std::string to_string() const;

  friend bool operator==(const BlockNumberOrTimestamp&, const BlockNumberOrTimestamp&) = default;

 private:
  template <typename T>
  explicit BlockNumberOrTimestamp(T value) : value_(value) {}

  std::variant<std::uint64_t, Instant> value_;
};

// RFC 3339 text of an instant, offset +00:00, with 3, 6 or 9 sub-second digits
// when the sub-second part is not zero.
std::string rfc3339(Instant instant);

}  // namespace kvq::metrics
