#pragma once
// The simulation clock: which blocks a run covers and how block numbers map to UTC
// instants and back. Two block providers answer: the simulated one puts block 0 at
// the genesis instant and each further block 12 seconds later; the historical one
// answers from a list of real blocks fetched once when the clock is built and
// extrapolates at 12 seconds per block from the nearest listed block before.
#include <chrono>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kvq/sim/simulator_error.hpp"
#include "kvq/sim/utc_time.hpp"

namespace kvq::sim {

// 2015-07-30T15:26:13Z, the instant of simulated block 0.
inline constexpr UtcTime kGenesis{std::chrono::seconds{1'438'269'973}};
inline constexpr std::chrono::seconds kBlockInterval{12};

// A real block and its timestamp.
struct BlockInfo {
  std::uint64_t number = 0;
  UtcTime timestamp{};
  friend bool operator==(const BlockInfo&, const BlockInfo&) = default;
};

// Simulated blocks: block n falls at kGenesis + n * 12 s.
struct SimulationBlockProvider {
  friend bool operator==(const SimulationBlockProvider&, const SimulationBlockProvider&) = default;
};

// Real blocks, in ascending order of number with at most one row per block. An
// empty list answers like the simulated provider.
struct TessarulBlockProvider {
  std::vector<BlockInfo> cache;
  friend bool operator==(const TessarulBlockProvider&, const TessarulBlockProvider&) = default;
};

using BlockProvider = std::variant<SimulationBlockProvider, TessarulBlockProvider>;

// Why a list of real blocks cannot serve a clock: the first row whose number is
// not above the one before it, or whose timestamp is earlier ("Block list out of
// order: block 7 at … follows block 9 at …"); none for a sound list. Lookups search
// the list, so a list out of order would answer wrongly without a word.
std::optional<std::string> block_list_fault(const std::vector<BlockInfo>& blocks);

struct SimulationTime {
  std::uint64_t start_block = 0;
  std::optional<std::uint64_t> stop_block;  // the last block processed; none: open-ended
  BlockProvider block_provider;

  // The block's timestamp. Fails with UnderRangeBlockRetrieve for a block before the
  // first listed one, and with a generic error for a block that would fall after
  // the last instant a UtcTime holds (simulated blocks past 648,758,505).
  std::expected<UtcTime, SimulatorError> try_timestamp_at(std::uint64_t block) const;
  // The block's timestamp, or, when it has none, that of the first known block:
  // the first listed one, or block 0 of the simulated provider. This is the
  // timestamp every clock shows (the Python clock's too), so it always has one; only
  // an empty list with an undatable block stops ("Cannot get the timestamp at the
  // first block").
  UtcTime timestamp_at(std::uint64_t block) const;
  // The block in force at `t`. Fails with UnderRangeBlockRetrieve for an instant
  // before the first listed block.
  std::expected<std::uint64_t, SimulatorError> block_at_timestamp(UtcTime t) const;
  // block_at_timestamp, or the first listed block's number when it fails.
  std::uint64_t block_at_or_first(UtcTime t) const;
  UtcTime start_timestamp() const { return timestamp_at(start_block); }
  // timestamp_at(block) - start_timestamp(), held to the range of UtcDuration.
  UtcDuration elapsed_since_start(std::uint64_t block) const;
  // The block at which the run ends: the one after the stop block, or the largest
  // block number (the block the run moves to when nothing wants a further one) for
  // the open period, which a stop block of that number gives too: no block lies
  // after it to end at, and no clock can date it.
  std::uint64_t end_block() const;
  // At or past the block at which the run ends.
  bool is_finished(std::uint64_t block) const { return block >= end_block(); }

  friend bool operator==(const SimulationTime&, const SimulationTime&) = default;
};

// The clock as protocols and generators see it: the time settings and the block
// being processed. Passed by value; it borrows the settings.
class ClockReading {
 public:
  ClockReading(const SimulationTime& time, std::uint64_t block) : time_(&time), block_(block) {}

  const SimulationTime& time() const { return *time_; }
  std::uint64_t block() const { return block_; }
  UtcTime timestamp() const { return time_->timestamp_at(block_); }
  bool is_finished() const { return time_->is_finished(block_); }

 private:
  const SimulationTime* time_;
  std::uint64_t block_;
};

// A wish for the next block to process; none when no particular block is wanted.
using NextBlock = std::optional<std::uint64_t>;

// The highest block number: a schedule that would pass it stays there.
inline constexpr std::uint64_t kLastBlock = std::numeric_limits<std::uint64_t>::max();

// The earlier of two wishes; a block wins over none.
NextBlock min_optional_block(NextBlock a, NextBlock b);

// The next block to process: the wish, capped at the block at which the run ends
// (SimulationTime::end_block); for no wish, that block.
std::uint64_t cap_next_block(NextBlock wish, const SimulationTime& time);

}  // namespace kvq::sim
