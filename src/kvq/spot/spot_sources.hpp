#pragma once
// Turning the spot section of a configuration into the oracle's sources, in list
// order: a stochastic entry becomes its process described by the pair's pool, a
// historical entry the pool's exchange rates, a custom entry its path. The first
// entry that fails ends the build.
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "kvq/core/token_symbol.hpp"
#include "kvq/market_data/engine_access/build_lookups.hpp"
#include "kvq/market_data/engine_access/historical_pool_lookup.hpp"
#include "kvq/market_data/engine_access/simulator_runtime.hpp"
#include "kvq/market_data/engine_access/tessarul_data_source.hpp"
#include "kvq/sim/error_report.hpp"
#include "kvq/sim/simulation_time.hpp"
#include "kvq/spot/spot_entry.hpp"
#include "kvq/spot/spot_process.hpp"

namespace kvq::spot {

// What sources that read market data need of the process.
struct SpotServices {
  market_data::StateRuntime runtime;
  market_data::TessarulDataSource data;
  // The answers a simulator's build shares among its readers; none: the pair's pool
  // information is asked for here.
  std::shared_ptr<market_data::BuildLookups> lookups = nullptr;
};
using SpotServicesProvider = std::function<std::expected<SpotServices, sim::SimulatorError>()>;

// The process's runtime, then its market-data configuration; either failure is
// "Generic error: " and its text.
std::expected<SpotServices, sim::SimulatorError> process_spot_services();

// The pool chosen for the pair and its information (through the build's lookups when
// the services carry them), the cached calls waited for on the runtime; their errors
// unchanged.
std::expected<market_data::HistoricalPoolInfo, sim::SimulatorError> pool_info_of_pair(
    const SpotServices& services, const core::TokenSymbolPair& pair);

// The pair's path: each timestamp with the value of the same index, in time order
// (equal times keep their order). Lists of unequal length:
// TimestampLengthsNotEqualPathsLength.
std::expected<CustomSpotOracle, SpotOracleError> build_custom_source(const core::TokenSymbolPair& pair,
                                                                     const CustomSpot& custom);

// Every entry's source, in order. The services are asked for once, by the first
// entry that reads market data. When the pools of an entry's pair cannot be read,
// the error names the entry's field ("spot.spot_list[0].name"), the form of a pair
// and its reverse in front of the market-data error.
sim::Result<std::vector<SpotProcess>> build_sources(std::span<const Spot> entries, const sim::SimulationTime& time,
                                                    const SpotServicesProvider& services = process_spot_services);

}  // namespace kvq::spot
