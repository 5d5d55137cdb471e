/*
 * Dates each observed block by the simulation clock and converts its value to a double, dropping
 * the points already converted if a block cannot be dated.
 */
#include "kvq/lang/block_series.hpp"

namespace kvq::lang {

std::expected<TimedValues, sim::SimulatorError> block_series_to_time_series(const sim::SimulationTime& time,
                                                                            std::span<const BlockValue> series) {
  TimedValues out;
  out.timestamps.reserve(series.size());
  out.values.reserve(series.size());
  for (const BlockValue& point : series) {
    auto stamp = time.try_timestamp_at(point.block);
    if (!stamp) return std::unexpected(std::move(stamp.error()));
    out.timestamps.push_back(*stamp);
    // Pushed only once the stamp is known, so both lists grow in step.
    out.values.push_back(point.value.to_f64());
  }
  return out;
}

}  // namespace kvq::lang
