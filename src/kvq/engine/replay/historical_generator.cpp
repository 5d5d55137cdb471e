/*
 * Replays a pool's past calls from a queue that a block-window cache refills. Creation starts the
 * cache and queues its first window; after that each batch first takes in a finished window, then
 * moves the requests of the asked block off the front. The queue must stay in block order, since
 * only its front is looked at. The trace indexes of the last batch are remembered until the next
 * one, so that its requests can be put back.
 */
#include "kvq/engine/replay/historical_generator.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <utility>

#include "kvq/engine/state/shared_state.hpp"

namespace kvq::engine {

std::expected<TessarulHistoricalGenerator, sim::SimulatorError> TessarulHistoricalGenerator::create(
    const core::IdentifierOrAddr& name, const core::EthAddr& pool, const sim::SimulationTime& time,
    const market_data::StateRuntime& runtime, market_data::BuildLookups& lookups) {
  auto id = core::Identifier::create("backtest_" + std::string(name.as_str()));
  if (!id)
    return std::unexpected(
        sim::SimulatorError::generic("protocol name cannot be used to generate identifier for backtest"));
  auto loader = build_historical_loader(lookups, runtime, name, pool);
  if (!loader) return std::unexpected(std::move(loader.error()));
  // The cache shares one constant loader. It takes the start block before the stop block here,
  // while its `update` below takes the stop block first.
  auto cache = ReplayCache::start(std::make_shared<const HistoricalLoader>(std::move(*loader)), kChunkSize, kMaxCache,
                                  true, time.start_block, time.stop_block, runtime);
  TessarulHistoricalGenerator generator(std::move(*id), std::move(cache), {});
  if (auto first = generator.update_and_append(time.stop_block, time.start_block, runtime); !first)
    return std::unexpected(std::move(first.error()));
  return generator;
}

std::expected<void, sim::SimulatorError> TessarulHistoricalGenerator::update_and_append(
    std::optional<std::uint64_t> stop_block, std::uint64_t block, const market_data::StateRuntime& runtime) {
  auto window = cache.update(stop_block, block, runtime);
  if (!window) return std::unexpected(std::move(window.error()));
  // No window was finished, which is no error: the queue stays as it is.
  if (!*window) return {};
  auto& entries = **window;
  auto first = entries.begin();
  // The skip relies on the window being sorted by block. With a queue ending at block 120 and a
  // window holding 118, 120 and 121, only 121 is appended; with an empty queue the whole window is
  // taken.
  if (!values.empty()) {
    const std::uint64_t last = values.back().block_number;
    while (first != entries.end() && first->block_number <= last) ++first;
  }
  values.insert(values.end(), std::make_move_iterator(first), std::make_move_iterator(entries.end()));
  return {};
}

std::expected<sim::GeneratorBatch, sim::SimulatorError> TessarulHistoricalGenerator::next_batch(
    std::optional<std::uint64_t> stop_block, std::uint64_t block, const market_data::StateRuntime& runtime) {
  // Forgotten before the update, so that if the update fails a later `take_back` finds no trace
  // indexes and restores nothing.
  handed_out_traces_.clear();
  if (auto updated = update_and_append(stop_block, block, runtime); !updated)
    return std::unexpected(std::move(updated.error()));
  sim::GeneratorBatch batch;
  handed_out_block_ = block;
  // An entry of an earlier block at the front would hold back those behind it, so the caller has
  // to visit the blocks that `next_block` names.
  while (!values.empty() && values.front().block_number == block) {
    handed_out_traces_.push_back(values.front().trace_index);
    batch.requests.push_back(std::move(values.front().request));
    values.pop_front();
  }
  batch.next_block = values.empty() ? cache.cached_up_to : values.front().block_number;
  return batch;
}

// Requests are matched to the remembered trace indexes by position, so they must come back in the
// order they were handed out. Another block than the last one is ignored, and clearing the indexes
// at the end makes a second call for the same block add nothing.
void TessarulHistoricalGenerator::take_back(std::uint64_t block, std::vector<sim::TxRequest> handed_out) {
  if (block != handed_out_block_) return;
  // Last first, so that they stand in their order again.
  for (std::size_t i = std::min(handed_out.size(), handed_out_traces_.size()); i-- > 0;)
    values.push_front({block, handed_out_traces_[i], std::move(handed_out[i])});
  handed_out_traces_.clear();
}

sim::Result<std::optional<sim::GeneratorBatch>> TessarulHistoricalGenerator::next(const sim::ClockReading& clock,
                                                                                  SharedState& state,
                                                                                  const ObserverOutputs&) {
  auto batch = next_batch(clock.time().stop_block, clock.block(), state.runtime);
  // On success there is a batch even when it holds no requests, since its `next_block` still has
  // to reach the caller.
  if (!batch) return std::unexpected(sim::ErrorReport(std::move(batch.error())));
  return std::optional<sim::GeneratorBatch>(std::move(*batch));
}

std::string TessarulHistoricalGenerator::debug_text() const {
  return fmt::format("TessarulHistoricalGenerator {{ id: {}, queued: {}, cached_up_to: {} }}", generator_id.as_str(),
                     values.size(), cache.cached_up_to);
}

}  // namespace kvq::engine
