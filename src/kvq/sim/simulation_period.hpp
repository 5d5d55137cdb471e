#pragma once
// Building the clock from the period a configuration names: by block numbers, or by
// timestamps, in a simulation or a backtest environment.
#include <cstdint>
#include <optional>
#include <variant>

#include "kvq/sim/block_source.hpp"
#include "kvq/sim/error_report.hpp"
#include "kvq/sim/simulation_time.hpp"
#include "kvq/sim/utc_time.hpp"

namespace kvq::sim {

struct BlockRange {
  std::uint64_t start = 0;
  std::optional<std::uint64_t> stop;
};

struct TimestampRange {
  UtcTime start{};
  std::optional<UtcTime> stop;
};

struct SimulationPeriod {
  std::variant<BlockRange, TimestampRange> range;
  bool backtest = false;  // a backtest environment rather than a simulation one
};

// A period by blocks, in either environment, reads the blocks from the one before
// the start block to the stop block and runs from start to stop on them. A period
// by timestamps reads the blocks between the two instants in a backtest and runs
// on them from the block in force at the start (the first block read when the
// start lies before it) to the block in force at the stop; in a simulation
// environment it reads nothing and runs on simulated blocks. A failed read is the
// error.
Result<SimulationTime> from_period(const SimulationPeriod& period, BlockSource& blocks);

}  // namespace kvq::sim
