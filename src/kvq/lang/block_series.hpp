#pragma once
// A field's observations, block by block, turned into the instants and doubles
// the time-series tools read. The run loop hands its recorded observations over
// in the same form.
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "kvq/decimal/decimal.hpp"
#include "kvq/metrics/time.hpp"
#include "kvq/sim/simulation_time.hpp"
#include "kvq/sim/simulator_error.hpp"

namespace kvq::lang {

// One observation: the block it was recorded at and its value (absent allowed).
struct BlockValue {
  std::uint64_t block = 0;
  decimal::Decimal value;
};

// Equally long lists of instants and values, in the order of the observations.
struct TimedValues {
  std::vector<metrics::Instant> timestamps;
  std::vector<double> values;
};

// Each block dated by the clock, each value as the nearest double (absent: NaN).
// A block the clock cannot date (before the first listed block of a historical
// clock, or past the last instant a time holds) ends the conversion with the
// clock's error. An empty list never consults the clock.
std::expected<TimedValues, sim::SimulatorError> block_series_to_time_series(const sim::SimulationTime& time,
                                                                            std::span<const BlockValue> series);

}  // namespace kvq::lang
