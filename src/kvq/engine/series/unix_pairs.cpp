/*
 * Turns instants into whole Unix seconds and pairs them with decimals made doubles.
 */
#include "kvq/engine/series/unix_pairs.hpp"

#include <algorithm>
#include <chrono>

namespace kvq::engine {

std::int64_t unix_seconds(sim::UtcTime t) {
  // `floor` rounds towards the past: 1.5 seconds before the epoch gives -2, where `duration_cast`
  // would give -1.
  return std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count();
}

std::vector<UnixPair> dated_values_to_unix_pairs(std::span<const sim::UtcTime> times,
                                                 std::span<const decimal::Decimal> values) {
  const std::size_t n = std::min(times.size(), values.size());
  std::vector<UnixPair> pairs;
  pairs.reserve(n);
  for (std::size_t i = 0; i < n; ++i) pairs.push_back({unix_seconds(times[i]), values[i].to_f64()});
  return pairs;
}

}  // namespace kvq::engine
