#pragma once
// Real pools read from market data: a pool's state at the end of a block, rebuilt
// from its information, its slot0 (price and tick) and its open positions, with the
// liquidity in range at slot0's tick, and the generator that replays its calls.
#include <cstdint>
#include <expected>

#include "kvq/core/eth_address.hpp"
#include "kvq/market_data/engine_access/build_lookups.hpp"
#include "kvq/market_data/engine_access/simulator_runtime.hpp"
#include "kvq/sim/simulator_error.hpp"
#include "kvq/uniswap_v3/historical_pool.hpp"

namespace kvq::engine {

// The pool at `pool` at the end of block `block`, every query through the lookups'
// source and its cache. The pool information comes first, the lookups' answer ("Pool
// not found: Asset { … }" before any other query); the block's time and the slot0 are
// fetched together ("Tessarul error: No block for this BlockNumber", "Tessarul error:
// No slot0 data found for block_number N"); the positions are read at the block's
// time. Any query's failure is `Generic`.
std::expected<uniswap_v3::HistoricalPoolData, sim::SimulatorError> load_historical_pool_data(
    market_data::BuildLookups& lookups, const market_data::StateRuntime& runtime, std::uint64_t block,
    const core::EthAddr& pool);

// A build's real pools: their start states and replays read through its lookups, so
// that each pool's information is asked for once.
class TessarulHistoricalPools final : public uniswap_v3::HistoricalPools {
 public:
  TessarulHistoricalPools(market_data::BuildLookups& lookups, market_data::StateRuntime runtime)
      : lookups_(lookups), runtime_(std::move(runtime)) {}

  // Waits on the calling thread, which must not be a worker of the runtime.
  std::expected<uniswap_v3::HistoricalPoolData, ErrorChain> load(const core::EthAddr& address,
                                                                 std::uint64_t block) const override;
  std::expected<sim::TxGeneratorPtr, ErrorChain> replay_generator(const core::IdentifierOrAddr& pool_name,
                                                                  const core::EthAddr& address,
                                                                  const sim::SimulationTime& time) const override;

 private:
  market_data::BuildLookups& lookups_;
  market_data::StateRuntime runtime_;
};

}  // namespace kvq::engine
