#pragma once
// A historical price source: the recorded exchange rates of the pool chosen for a
// pair, collected ahead of the simulation by a chunked prefetch cache (windows of
// 100,000 blocks, up to 1,000,000 ahead, from the block before the start block).
// Under a clock of real blocks a block's price is looked up by its number; under
// the simulated clock, whose block numbers are not the chain's, the rows are placed
// by time: a block's price is the rate of the latest real block at or before the
// block's instant.
#include <cstdint>
#include <expected>
#include <memory>

#include "kvq/market_data/engine_access/historical_pool_lookup.hpp"
#include "kvq/market_data/engine_access/prefetch_cache.hpp"
#include "kvq/market_data/engine_access/simulator_runtime.hpp"
#include "kvq/serial/codec.hpp"
#include "kvq/sim/simulation_time.hpp"
#include "kvq/spot/exchange_rates.hpp"
#include "kvq/spot/historical_fetcher.hpp"
#include "kvq/spot/spot_oracle_error.hpp"

namespace kvq::spot {

struct HistoricalSpotOracle {
  using RateCache = market_data::Cache<HistoricalFetcher>;
  static constexpr std::uint64_t kChunkSize = 100'000;
  static constexpr std::uint64_t kMaxCache = 1'000'000;

  RateCache cache;
  ExchangeRates rates;  // ascending by block, one row per block
  market_data::HistoricalPoolInfo info;
  market_data::StateRuntime runtime;

  // Starts the cache at the block before the start block (0 at block 0) and waits
  // for its first window, so the first lookup never depends on how fast that
  // window arrives. Its failure is the fetch's error. The clock decides for good
  // whether rows are placed by block or by time.
  static std::expected<HistoricalSpotOracle, sim::SimulatorError> start(
      market_data::HistoricalPoolInfo info, std::shared_ptr<const ExchangeRateSource> rates_source,
      const sim::SimulationTime& time, market_data::StateRuntime runtime);

  // The rate of the row at `block`, else of the last row below it, else of the
  // first row; by time, the same rule on the rows' instants and the block's. None
  // without rows (NoDataSourceForThisPair of the pool's pair).
  std::expected<double, SpotOracleError> value_at(const sim::SimulationTime& time, std::uint64_t block) const;

  // The per-block step: lets the cache start or collect a window and appends what
  // arrived (ascending by block, the first row of a block kept). On failure the
  // rates stay as they were.
  std::expected<void, sim::SimulatorError> extend(const sim::SimulationTime& time, std::uint64_t block);
};

}  // namespace kvq::spot

// {"cache", "rates", "info", "runtime": "StateRuntime"}; a cache read back is idle.
template <>
struct kvq::serial::Codec<kvq::spot::HistoricalSpotOracle>
    : kvq::serial::DeclaredRecord<kvq::spot::HistoricalSpotOracle> {};
