#include "kvq/metrics/time.hpp"

#include <fmt/format.h>

namespace kvq::metrics {

std::string debug_sampling(const std::optional<Duration>& sampling) {
  if (!sampling) return "None";
  // Seconds floor toward minus infinity so the nanoseconds stay in 0..999,999,999.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(*sampling);
  const auto nanos = (*sampling - seconds).count();
  return fmt::format("Some({}s {}ns)", seconds.count(), nanos);
}

}  // namespace kvq::metrics
