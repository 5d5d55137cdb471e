/*
 * Runs three market-data queries through the shared cached-call helper and chooses one pool from a
 * list of pair rows. Each wrapper hands the helper a query name, a description of the arguments
 * and a callback that asks over a live connection, so description and callback must be built from
 * the same values. The choice works on rows already fetched and makes no call.
 */
#include "kvq/market_data/engine_access/pool_calls.hpp"

#include <cmath>
#include <compare>

#include "kvq/market_data/cache/cached_queries.hpp"
#include "kvq/market_data/engine_access/cached_call.hpp"

namespace kvq::market_data {

std::expected<PoolInfoAnswer, sim::SimulatorError> uniswap_v3_pool_info_cached(const TessarulConfig& config,
                                                                               const Asset& contract) {
  return cached_call<cached::UniswapV3PoolInfoResult>(
      config, cached::kUniswapV3PoolInfo, cached::uniswap_v3_pool_info(contract),
      [&](const ConnectionDescriptor& connection) { return uniswap_v3_pool_info(connection, contract); });
}

std::expected<PairPools, sim::SimulatorError> uniswap_v3_token_pair_pools_cached(
    const TessarulConfig& config, const TokenDescriptor& token0, const std::optional<TokenDescriptor>& token1) {
  return cached_call<cached::UniswapV3TokenPairPoolsResult>(
      config, cached::kUniswapV3TokenPairPools, cached::uniswap_v3_token_pair_pools(token0, token1),
      [&](const ConnectionDescriptor& connection) { return uniswap_v3_token_pair_pools(token0, token1, connection); });
}

std::expected<PoolCalls, sim::SimulatorError> uniswap_v3_pool_calls_cached(const TessarulConfig& config,
                                                                           const PoolCallsArgs& args) {
  // The description lists the argument fields one by one while the live query takes the whole
  // struct: a field added to the struct has to be added here too, or calls differing only in it
  // are described alike.
  return cached_call<cached::UniswapV3PoolCallsResult>(
      config, cached::kUniswapV3PoolCalls,
      cached::uniswap_v3_pool_calls(args.contract, args.begin, args.end, args.limit, args.offset),
      [&](const ConnectionDescriptor& connection) { return uniswap_v3_pool_calls(connection, args); });
}

const UniswapV3TokenPairPoolsRowData* max_tvl_pool(std::span<const UniswapV3TokenPairPoolsRowData> rows,
                                                   FunctionRef<bool(const UniswapV3TokenPairPoolsRowData&)> keep) {
  const UniswapV3TokenPairPoolsRowData* chosen = nullptr;
  for (const auto& row : rows) {
    // Total order ranks a positive NaN above infinity, so an unskipped one would win.
    if (std::isnan(row.total_value_locked_usd) || !keep(row)) continue;
    // `<=` lets a later equal row replace the earlier one: for 5, 7, 7 the third row is chosen.
    // The result points into `rows`, whose storage must outlive it.
    if (chosen == nullptr || std::strong_order(chosen->total_value_locked_usd, row.total_value_locked_usd) <= 0)
      chosen = &row;
  }
  return chosen;
}

}  // namespace kvq::market_data
