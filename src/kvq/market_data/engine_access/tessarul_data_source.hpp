#pragma once
// The engine's handle on the data library: a shared, read-only reference to the
// process-wide configuration (connection descriptor and cache settings). Copies
// share it. Its operations run one cached market-data call each on the calling
// thread; engine code drives them with `StateRuntime::block_on`.
#include <expected>

#include "kvq/base/error_chain.hpp"
#include "kvq/market_data/cache/cached_queries.hpp"
#include "kvq/market_data/cache/tessarul_config.hpp"
#include "kvq/sim/simulator_error.hpp"

namespace kvq::market_data {

class TessarulDataSource {
 public:
  explicit TessarulDataSource(TessarulConfigHandle config) : config_(std::move(config)) {}

  // Bound to the process-wide configuration, loaded on first use from the file that
  // TESSARUL_CONFIG names; a load failure is the configuration's stored error.
  static std::expected<TessarulDataSource, ErrorChain> from_process();

  const TessarulConfig& config() const noexcept { return *config_; }

  // The blocks from `begin` to `end` (no end: the newest), both inclusive, in the
  // order the query returns them; never limited or offset.
  // "blocks_from_interval(blockchain = Ethereum, begin = Some(…), end = …, limit = None, offset = None)".
  std::expected<cached::BlocksFromIntervalResult, sim::SimulatorError> blocks_from_interval_cached(
      const BlockNumberOrTimestamp& begin, const cached::Bound& end) const;

  // One token by address or symbol; absent when the market data does not hold it.
  // "token_info(blockchain = Ethereum, descriptor = …)".
  std::expected<cached::TokenInfoResult, sim::SimulatorError> token_info_task(const TokenDescriptor& descriptor) const;

  // A pool's tick and square-root price after its latest Swap or Initialize event at
  // or before `at` (none: the latest); absent when there is none.
  // "uniswap_v3_pool_slot0_data(contract = Asset { address: 0x… }, at = Some(…))" ("None" without a bound).
  std::expected<cached::UniswapV3PoolSlot0DataResult, sim::SimulatorError> uniswap_v3_pool_slot0_data_task(
      const Asset& contract, const cached::Bound& at) const;

  // The pool's open liquidity positions at `at`.
  // "uniswap_v3_pool_liquidity_positions(contract = Asset { address: 0x… }, at = Timestamp(…))".
  std::expected<cached::UniswapV3PoolLiquidityPositionsResult, sim::SimulatorError>
  uniswap_v3_pool_liquidity_positions_task(const Asset& contract, const BlockNumberOrTimestamp& at) const;

 private:
  TessarulConfigHandle config_;  // never null
};

}  // namespace kvq::market_data
