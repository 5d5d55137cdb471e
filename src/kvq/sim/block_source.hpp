#pragma once
// Where the historical clock gets its blocks: the market-data layer implements this;
// the clock asks once, while it is built.
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "kvq/sim/error_report.hpp"
#include "kvq/sim/simulation_time.hpp"
#include "kvq/sim/utc_time.hpp"

namespace kvq::sim {

// A point of the chain named by its block number or by a UTC instant.
using BlockOrTimestamp = std::variant<std::uint64_t, UtcTime>;

class BlockSource {
 public:
  virtual ~BlockSource() = default;

  // The blocks from `begin` to `end` (to the newest known block when there is no
  // end), in ascending order of number with at most one row per block, or why they
  // could not be read.
  virtual Result<std::vector<BlockInfo>> blocks_between(const BlockOrTimestamp& begin,
                                                        const std::optional<BlockOrTimestamp>& end) = 0;

 protected:
  BlockSource() = default;
  BlockSource(const BlockSource&) = default;
  BlockSource& operator=(const BlockSource&) = default;
};

}  // namespace kvq::sim
