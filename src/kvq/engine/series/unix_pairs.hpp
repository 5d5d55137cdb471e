#pragma once
// Dated values as output gives them: whole seconds since 1970-01-01T00:00:00 UTC
// (the fraction dropped, so an instant before the epoch rounds down) beside the
// value as a double (NaN for an absent decimal).
#include <cstdint>
#include <span>
#include <vector>

#include "kvq/decimal/decimal.hpp"
#include "kvq/sim/utc_time.hpp"

namespace kvq::engine {

struct UnixPair {
  std::int64_t seconds = 0;
  double value = 0.0;
  friend bool operator==(const UnixPair&, const UnixPair&) = default;
};

std::int64_t unix_seconds(sim::UtcTime t);

// One pair per position both lists have, in order.
std::vector<UnixPair> dated_values_to_unix_pairs(std::span<const sim::UtcTime> times,
                                                 std::span<const decimal::Decimal> values);

}  // namespace kvq::engine
