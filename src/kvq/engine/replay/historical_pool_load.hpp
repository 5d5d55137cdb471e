#pragma once
// A real pool read from market data: its state at the end of a block, rebuilt from
// its information, its slot0 (price and tick) and its open positions, with the
// liquidity in range at slot0's tick.
#include <cstdint>
#include <expected>

#include "kvq/core/eth_address.hpp"
#include "kvq/market_data/engine_access/build_lookups.hpp"
#include "kvq/market_data/engine_access/simulator_runtime.hpp"
#include "kvq/sim/simulator_error.hpp"
#include "kvq/uniswap_v3/factory/historical_pool.hpp"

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

}  // namespace kvq::engine
