/*
 * Fetches a simulated interval's blocks by running one cached call on a runtime worker while the
 * caller waits. The worker opens the data source, reads the rows and, on failure, may leave an
 * explanatory note. Back on the calling thread, the result becomes engine blocks or an error.
 */
#include "kvq/market_data/engine_access/tessarul_block_source.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "kvq/market_data/engine_access/recorded_blocks.hpp"
#include "kvq/market_data/engine_access/simulator_runtime.hpp"

namespace kvq::market_data {

sim::Result<std::vector<sim::BlockInfo>> TessarulBlockSource::blocks_between(
    const sim::BlockOrTimestamp& begin, const std::optional<sim::BlockOrTimestamp>& end) {
  auto runtime = simulator_runtime();
  if (!runtime) return std::unexpected(sim::SimulatorError::async(runtime.error().to_string()));
  // What a recorded cache holds, when it holds none of the period; owned with the
  // operation, which an interrupt leaves running.
  auto note = std::make_shared<std::optional<std::string>>();
  // The captures are copies because an interrupted wait may return before the operation ends.
  auto rows = runtime->block_on(
      [connect = connect_, begin, end, note]() -> std::expected<cached::BlocksFromIntervalResult, sim::SimulatorError> {
        auto source = connect();
        if (!source) return std::unexpected(sim::SimulatorError::tessarul(source.error().messages().front()));
        auto read = source->blocks_from_interval_cached(begin, end);
        if (!read) *note = recorded_blocks_note(source->config().settings, begin, end);
        return read;
      });
  // Reading the note needs no lock: `block_on` returns only after the operation has finished
  // writing it.
  if (!rows && *note) return std::unexpected(sim::ErrorReport(std::move(rows.error())).context(std::move(**note)));
  if (!rows) return std::unexpected(std::move(rows.error()));
  std::vector<sim::BlockInfo> blocks;
  blocks.reserve(rows->size());
  for (const BlockInfo& row : *rows) blocks.push_back({row.number, row.timestamp});
  return blocks;
}

}  // namespace kvq::market_data
