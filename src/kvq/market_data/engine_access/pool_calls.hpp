#pragma once
// The engine's cached calls of the pool-information, token-pair-pools and pool-calls
// queries, and the choice of a pair's pool by the largest value locked that the pool
// lookups share.
#include <expected>
#include <optional>
#include <span>

#include "kvq/base/function_ref.hpp"
#include "kvq/market_data/cache/tessarul_config.hpp"
#include "kvq/market_data/queries/uniswap_v3_pair_pools/pair_pools_query.hpp"
#include "kvq/market_data/queries/uniswap_v3_pool_calls/pool_calls_query.hpp"
#include "kvq/market_data/queries/uniswap_v3_pool_info/pool_info_query.hpp"
#include "kvq/sim/simulator_error.hpp"

namespace kvq::market_data {

// "uniswap_v3_pool_info(contract = Asset { address: 0x… })".
std::expected<PoolInfoAnswer, sim::SimulatorError> uniswap_v3_pool_info_cached(const TessarulConfig& config,
                                                                               const Asset& contract);

// "uniswap_v3_token_pair_pools(token0 = …, token1 = Some(…))" ("None" without token1).
std::expected<PairPools, sim::SimulatorError> uniswap_v3_token_pair_pools_cached(
    const TessarulConfig& config, const TokenDescriptor& token0, const std::optional<TokenDescriptor>& token1);

// "uniswap_v3_pool_calls(contract = Asset { address: 0x… }, begin = BlockNumber(900),
// end = None, limit = Some(50), offset = None)".
std::expected<PoolCalls, sim::SimulatorError> uniswap_v3_pool_calls_cached(const TessarulConfig& config,
                                                                           const PoolCallsArgs& args);

// The row with the largest value locked among those `keep` accepts, rows with a NaN
// value left out; values compare in IEEE total order (+0.0 above -0.0), and of equal
// values the last row wins. None when no row is left.
const UniswapV3TokenPairPoolsRowData* max_tvl_pool(std::span<const UniswapV3TokenPairPoolsRowData> rows,
                                                   FunctionRef<bool(const UniswapV3TokenPairPoolsRowData&)> keep);

}  // namespace kvq::market_data
