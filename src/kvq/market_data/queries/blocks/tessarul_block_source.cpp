/*
 * Answers a simulator's request for blocks by opening a source, running its cached block query and
 * copying the rows into the simulator's own type.
 */
#include "kvq/market_data/queries/blocks/tessarul_block_source.hpp"

#include <utility>

namespace kvq::market_data {

sim::Result<std::vector<sim::BlockInfo>> TessarulBlockSource::blocks_between(
    const sim::BlockOrTimestamp& begin, const std::optional<sim::BlockOrTimestamp>& end) {
  auto source = connect_();
  // Only the first message of the connection's error chain is passed on.
  if (!source) return std::unexpected(sim::SimulatorError::tessarul(source.error().messages().front()));
  auto rows = source->blocks_from_interval_cached(begin, end);
  if (!rows) return std::unexpected(std::move(rows.error()));
  std::vector<sim::BlockInfo> blocks;
  blocks.reserve(rows->size());
  for (const BlockInfo& row : *rows) blocks.push_back({row.number, row.timestamp});
  return blocks;
}

}  // namespace kvq::market_data
