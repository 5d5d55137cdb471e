#pragma once
// The fetcher of a back-test's replayed calls: one window of the real pool's calls
// at a time, through the simulation's market-data client, as queued requests for the
// simulated pool.
#include <cstdint>
#include <expected>
#include <vector>

#include "kvq/core/eth_address.hpp"
#include "kvq/core/identifier.hpp"
#include "kvq/engine/replay/replayed_call.hpp"
#include "kvq/market_data/engine_access/build_lookups.hpp"
#include "kvq/market_data/engine_access/simulator_runtime.hpp"
#include "kvq/market_data/engine_access/tessarul_data_source.hpp"
#include "kvq/market_data/rows/row_values.hpp"
#include "kvq/sim/simulator_error.hpp"

namespace kvq::engine {

struct HistoricalLoader {
  using Item = QueuedRequest;

  market_data::TessarulDataSource source;
  core::IdentifierOrAddr name;  // the simulated pool that executes the requests
  core::EthAddr pool_address;   // the real pool whose calls are replayed
  // The pool's unit factors: 10 to the power of the mean of the token decimals
  // (remainder dropped), and of each token's decimals. The replay does not read them;
  // they are part of the loader's saved form, which saved simulators and their readers
  // rely on; a loader read back writes the values it read, whatever they are, so they
  // are kept rather than worked out again from the decimals.
  market_data::BigDecimal factor;
  market_data::BigDecimal factor0;
  market_data::BigDecimal factor1;

  // The calls of the blocks [start, end) (query bounds start .. end - 1, 0 for an end
  // of 0), sorted by block and in the query's order within a block, so that no entry
  // can stay behind the block being processed. A failed query is `Generic`; the first
  // row that is no pool call fails the whole window with its JSON error.
  std::expected<std::vector<QueuedRequest>, sim::SimulatorError> fetch(std::uint64_t start, std::uint64_t end) const;
};

// The loader of the pool at `pool` for the simulated pool `name`, reading through the
// lookups' source, its factors from the pool's information (the lookups' answer,
// waited for on `runtime`): its query's failure is `Generic`, a pool the data does
// not hold "Pool not found: Asset { … }".
std::expected<HistoricalLoader, sim::SimulatorError> build_historical_loader(market_data::BuildLookups& lookups,
                                                                             const market_data::StateRuntime& runtime,
                                                                             core::IdentifierOrAddr name,
                                                                             const core::EthAddr& pool);

}  // namespace kvq::engine
