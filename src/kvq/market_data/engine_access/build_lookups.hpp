#pragma once
// The market data a simulator's build reads in more than one place, each call made
// once per build: the configuration, a token's information by symbol (the wallets and
// the pool factory), a pool's information by address (the spot lookup, the replayed
// pool's start state and its replay). Every answer is kept, a missing row or a failed
// call included, so a token that is not found is not asked for again by the next
// reader. Each lookup runs its cached call on the thread that asks, or, given a
// runtime, on one of its workers while the asking thread waits; one lookup at a time.
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "kvq/base/error_chain.hpp"
#include "kvq/core/eth_address.hpp"
#include "kvq/market_data/cache/cached_queries.hpp"
#include "kvq/market_data/engine_access/simulator_runtime.hpp"
#include "kvq/market_data/engine_access/tessarul_data_source.hpp"
#include "kvq/market_data/queries/uniswap_v3_pool_info/pool_info_query.hpp"
#include "kvq/sim/simulator_error.hpp"

namespace kvq::market_data {

// Where the configuration comes from: the process-wide one unless a caller says.
using DataSourceProvider = std::function<std::expected<TessarulDataSource, ErrorChain>()>;

class BuildLookups {
 public:
  explicit BuildLookups(DataSourceProvider provider = &TessarulDataSource::from_process)
      : provider_(std::move(provider)) {}

  // The provider's source, asked for on first use; its failure from then on.
  std::expected<TessarulDataSource, ErrorChain> source();
  // An unavailable configuration fails as `Generic` with its message; no matching
  // token is an absent record.
  std::expected<cached::TokenInfoResult, sim::SimulatorError> token_info(std::string_view symbol);
  // "uniswap_v3_pool_info(contract = Asset { address: 0x… })"; the configuration's
  // failure as for `token_info`.
  std::expected<PoolInfoAnswer, sim::SimulatorError> pool_info(const core::EthAddr& pool);

  // The same from outside `runtime`: an answer not kept yet is asked for by a task of
  // `runtime` that owns a copy of the source and of the argument, never this object,
  // so an interrupted wait (Interrupted, nothing kept) may leave the task running.
  std::expected<cached::TokenInfoResult, sim::SimulatorError> token_info(const StateRuntime& runtime,
                                                                         std::string_view symbol);
  std::expected<PoolInfoAnswer, sim::SimulatorError> pool_info(const StateRuntime& runtime, const core::EthAddr& pool);

 private:
  DataSourceProvider provider_;
  std::optional<std::expected<TessarulDataSource, ErrorChain>> source_;
  std::map<std::string, std::expected<cached::TokenInfoResult, sim::SimulatorError>, std::less<>> tokens_;
  std::map<core::EthAddr, std::expected<PoolInfoAnswer, sim::SimulatorError>> pools_;
};

}  // namespace kvq::market_data
