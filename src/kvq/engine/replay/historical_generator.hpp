#pragma once
// The back-test's replay of a real pool: its calls, fetched window by window in the
// background, handed to the simulated pool block by block. Each processed block
// collects a finished window (waiting for it once the block has reached it), hands
// out the queued requests of that block and wants the block of the next queued
// call, or the first block not yet fetched when the queue is empty. The requests
// are handed over, not copied: when that block's fill fails they come back and
// return to the front of the queue, in their places, to be handed out again.
//
// Its record is "TessarulHistoricalGenerator" {"id", "cache", "values"}, each queued
// entry written as [block, trace index, request]; a generator read back or copied
// has no running fetch.
#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kvq/core/eth_address.hpp"
#include "kvq/core/identifier.hpp"
#include "kvq/engine/replay/historical_loader.hpp"
#include "kvq/market_data/engine_access/prefetch_cache.hpp"
#include "kvq/serial/record_desc.hpp"
#include "kvq/sim/simulation_time.hpp"
#include "kvq/sim/tx_generator.hpp"

namespace kvq::engine {

class TessarulHistoricalGenerator final : public sim::TxGenerator {
 public:
  static constexpr std::string_view kTag = "TessarulHistoricalGenerator";
  static constexpr std::uint64_t kChunkSize = 50'000;
  static constexpr std::uint64_t kMaxCache = 1'000'000;
  using ReplayCache = market_data::Cache<HistoricalLoader>;
  using Queue = std::deque<QueuedRequest>;

  // Id "backtest_" + `name` (else "protocol name cannot be used to generate
  // identifier for backtest"); the loader from the pool's information in `lookups`;
  // then waits for the first window [start, min(start + 50000, stop + 1)) and queues it.
  static std::expected<TessarulHistoricalGenerator, sim::SimulatorError> create(
      const core::IdentifierOrAddr& name, const core::EthAddr& pool, const sim::SimulationTime& time,
      const market_data::StateRuntime& runtime, market_data::BuildLookups& lookups);

  TessarulHistoricalGenerator(core::Identifier id, ReplayCache replay_cache, Queue queued)
      : generator_id(std::move(id)), cache(std::move(replay_cache)), values(std::move(queued)) {}

  std::unique_ptr<sim::TxGenerator> clone() const override {
    return std::make_unique<TessarulHistoricalGenerator>(*this);
  }
  std::string debug_text() const override;
  const core::Identifier& id() const override { return generator_id; }
  bool may_send_any_request() const override { return false; }
  sim::Result<std::optional<sim::GeneratorBatch>> next(const sim::ClockReading& clock, SharedState& state,
                                                       const ObserverOutputs& outputs) override;
  void take_back(std::uint64_t block, std::vector<sim::TxRequest> handed_out) override;
  std::string_view type_tag() const override { return kTag; }
  serial::Value write_body(const serial::WriteContext& w) const override;

  // The requests of `block`, taken out of the queue, and the block wanted next.
  std::expected<sim::GeneratorBatch, sim::SimulatorError> next_batch(std::optional<std::uint64_t> stop_block,
                                                                     std::uint64_t block,
                                                                     const market_data::StateRuntime& runtime);

  core::Identifier generator_id;
  ReplayCache cache;  // the block-window prefetch `Cache` (not the on-disk answer cache); its `gen` the loader
  Queue values;       // the fetched calls not yet handed out, in block order

 private:
  // Collects a finished window: its entries up to the queue's last block are dropped
  // (they were queued already), the rest appended.
  std::expected<void, sim::SimulatorError> update_and_append(std::optional<std::uint64_t> stop_block,
                                                             std::uint64_t block,
                                                             const market_data::StateRuntime& runtime);

  // The block of the last `next_batch` and the trace indexes of its requests, for
  // putting them back. Not part of the saved form: they are taken back within the
  // fill that failed, or forgotten at the next block.
  std::uint64_t handed_out_block_ = 0;
  std::vector<std::uint32_t> handed_out_traces_;
};

// Adds "TessarulHistoricalGenerator" to the generator registry (once).
void register_historical_generator();

}  // namespace kvq::engine
