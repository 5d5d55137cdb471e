/*
 * Binds the process-wide configuration to four cached market-data calls. Each method pairs a
 * description of its call with a lambda that runs the matching query on a given connection, and
 * `cached_call` receives both along with the configuration. The methods block the thread they run
 * on and change nothing in the object.
 */
#include "kvq/market_data/engine_access/tessarul_data_source.hpp"

#include <utility>

#include "kvq/market_data/engine_access/cached_call.hpp"
#include "kvq/market_data/queries/blocks/blocks_from_interval.hpp"
#include "kvq/market_data/queries/token_info/token_info_query.hpp"
#include "kvq/market_data/queries/uniswap_v3_liquidity_positions/liquidity_positions_query.hpp"
#include "kvq/market_data/queries/uniswap_v3_slot0/slot0_query.hpp"

namespace kvq::market_data {

std::expected<TessarulDataSource, ErrorChain> TessarulDataSource::from_process() {
  auto config = tessarul_config();
  // Failing here keeps the handle invariant: `config()` dereferences it without a check, so an
  // object is built only from a loaded configuration.
  if (!config) return std::unexpected(std::move(config.error()));
  return TessarulDataSource(std::move(*config));
}

std::expected<cached::BlocksFromIntervalResult, sim::SimulatorError> TessarulDataSource::blocks_from_interval_cached(
    const BlockNumberOrTimestamp& begin, const cached::Bound& end) const {
  // One `interval` feeds both the description and the query, so the two cannot drift apart. The
  // two empty fields are the limit and offset.
  const BlockInterval interval{Blockchain::Ethereum, begin, end, std::nullopt, std::nullopt};
  return cached_call<cached::BlocksFromIntervalResult>(
      config(), cached::kBlocksFromInterval,
      cached::blocks_from_interval(interval.blockchain, interval.begin, interval.end, interval.limit, interval.offset),
      [&](const ConnectionDescriptor& connection) { return blocks_from_interval(connection, interval); });
}

std::expected<cached::TokenInfoResult, sim::SimulatorError> TessarulDataSource::token_info_task(
    const TokenDescriptor& descriptor) const {
  // The chain is fixed to Ethereum in both places; changing only one would describe a different
  // query from the one run.
  return cached_call<cached::TokenInfoResult>(
      config(), cached::kTokenInfo, cached::token_info(Blockchain::Ethereum, descriptor),
      [&](const ConnectionDescriptor& connection) { return token_info(connection, Blockchain::Ethereum, descriptor); });
}

std::expected<cached::UniswapV3PoolSlot0DataResult, sim::SimulatorError>
TessarulDataSource::uniswap_v3_pool_slot0_data_task(const Asset& contract, const cached::Bound& at) const {
  // `at` is passed on even when it holds no bound, so a request for the latest state is described
  // as such, not as a particular block or time.
  return cached_call<cached::UniswapV3PoolSlot0DataResult>(
      config(), cached::kUniswapV3PoolSlot0Data, cached::uniswap_v3_pool_slot0_data(contract, at),
      [&](const ConnectionDescriptor& connection) { return uniswap_v3_pool_slot0_data(connection, contract, at); });
}

std::expected<cached::UniswapV3PoolLiquidityPositionsResult, sim::SimulatorError>
TessarulDataSource::uniswap_v3_pool_liquidity_positions_task(const Asset& contract,
                                                             const BlockNumberOrTimestamp& at) const {
  // Unlike the slot0 call, this one requires a definite `at`. The lambda borrows both arguments,
  // so it must not outlive this call.
  return cached_call<cached::UniswapV3PoolLiquidityPositionsResult>(
      config(), cached::kUniswapV3PoolLiquidityPositions, cached::uniswap_v3_pool_liquidity_positions(contract, at),
      [&](const ConnectionDescriptor& connection) {
        return uniswap_v3_pool_liquidity_positions(connection, contract, at);
      });
}

}  // namespace kvq::market_data
