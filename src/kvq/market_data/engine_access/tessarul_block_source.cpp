#include "kvq/market_data/engine_access/tessarul_block_source.hpp"

#include <utility>

#include "kvq/market_data/engine_access/simulator_runtime.hpp"

namespace kvq::market_data {

sim::Result<std::vector<sim::BlockInfo>> TessarulBlockSource::blocks_between(
    const sim::BlockOrTimestamp& begin, const std::optional<sim::BlockOrTimestamp>& end) {
  auto runtime = simulator_runtime();
  if (!runtime) return std::unexpected(sim::SimulatorError::async(runtime.error().to_string()));
  auto rows = runtime->block_on(
      [connect = connect_, begin, end]() -> std::expected<cached::BlocksFromIntervalResult, sim::SimulatorError> {
        auto source = connect();
        if (!source) return std::unexpected(sim::SimulatorError::tessarul(source.error().messages().front()));
        return source->blocks_from_interval_cached(begin, end);
      });
  if (!rows) return std::unexpected(std::move(rows.error()));
  std::vector<sim::BlockInfo> blocks;
  blocks.reserve(rows->size());
  for (const BlockInfo& row : *rows) blocks.push_back({row.number, row.timestamp});
  return blocks;
}

}  // namespace kvq::market_data
