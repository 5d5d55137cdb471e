#pragma once
// A stand-in for the chain's blocks where a build must not read market data for them.
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "kvq/sim/block_source.hpp"

namespace kvq::engine::testing {

// Real blocks 12 seconds apart, as many as asked for.
class EveryBlock final : public sim::BlockSource {
 public:
  sim::Result<std::vector<sim::BlockInfo>> blocks_between(const sim::BlockOrTimestamp& begin,
                                                          const std::optional<sim::BlockOrTimestamp>& end) override {
    std::vector<sim::BlockInfo> blocks;
    for (std::uint64_t b = std::get<std::uint64_t>(begin); b <= std::get<std::uint64_t>(*end); ++b)
      blocks.push_back({b, sim::kGenesis + sim::kBlockInterval * static_cast<std::int64_t>(b)});
    return blocks;
  }
};

}  // namespace kvq::engine::testing
