/*
 * Ties together three things for each query: a call name, a function that describes the arguments,
 * and a result type. A caller first builds the description, checks it for an error, and then
 * passes the name and the text to cache_result with the result type as T. That type also decides
 * how a cache file's payload is read back, so the three have to be taken from the same query. An
 * optional result that is empty still counts as a successful answer, so it is stored like a filled
 * one.
 */
#pragma once
// The fourteen cached market-data queries: their call names, the argument
// descriptions that name their cache files, and their result types. A live query
// is handed to `cache_result` with the matching result type.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kvq/market_data/basics/query_arguments.hpp"
#include "kvq/market_data/queries/blocks/block_info_row.hpp"
#include "kvq/market_data/queries/compound_v2_borrow_index/borrow_index_row.hpp"
#include "kvq/market_data/queries/compound_v2_globals/globals_row.hpp"
#include "kvq/market_data/queries/compound_v2_market_calls/market_calls_row.hpp"
#include "kvq/market_data/queries/compound_v2_market_list/market_list_row.hpp"
#include "kvq/market_data/queries/compound_v2_market_snapshot/market_snapshot_row.hpp"
#include "kvq/market_data/queries/token_info/token_info_row.hpp"
#include "kvq/market_data/queries/uniswap_v3_exchange_rate/exchange_rate_row.hpp"
#include "kvq/market_data/queries/uniswap_v3_liquidity_positions/liquidity_position_row.hpp"
#include "kvq/market_data/queries/uniswap_v3_pair_pools/pair_pools_row.hpp"
#include "kvq/market_data/queries/uniswap_v3_pool_calls/pool_calls_row.hpp"
#include "kvq/market_data/queries/uniswap_v3_pool_info/pool_info_row.hpp"
#include "kvq/market_data/queries/uniswap_v3_slot0/slot0_row.hpp"

namespace kvq::market_data::cached {

using Args = std::expected<std::string, ErrorChain>;
using Bound = std::optional<BlockNumberOrTimestamp>;
using Count = std::optional<std::uint32_t>;

// Call names.
inline constexpr std::string_view kTokenInfo = "token_info";
// The call name becomes part of the recorded call, so renaming one separates the query from
// entries written under the old name.
inline constexpr std::string_view kAllTokenInfo = "all_token_info";
inline constexpr std::string_view kBlocksFromInterval = "blocks_from_interval";
inline constexpr std::string_view kUniswapV3PoolInfo = "uniswap_v3_pool_info";
inline constexpr std::string_view kUniswapV3TokenPairPools = "uniswap_v3_token_pair_pools";
inline constexpr std::string_view kUniswapV3PoolSlot0Data = "uniswap_v3_pool_slot0_data";
// This name and the next must stay different, because the two queries produce the same argument
// text for the same arguments.
inline constexpr std::string_view kUniswapV3PoolExchangeRate = "uniswap_v3_pool_exchange_rate";
inline constexpr std::string_view kUniswapV3PoolCalls = "uniswap_v3_pool_calls";
inline constexpr std::string_view kUniswapV3PoolLiquidityPositions = "uniswap_v3_pool_liquidity_positions";
inline constexpr std::string_view kCompoundV2Globals = "compound_v2_globals";
inline constexpr std::string_view kCompoundV2MarketList = "compound_v2_market_list";
inline constexpr std::string_view kCompoundV2MarketBorrowIndex = "compound_v2_market_borrow_index";
inline constexpr std::string_view kCompoundV2MarketCalls = "compound_v2_market_calls";
inline constexpr std::string_view kCompoundV2MarketSnapshot = "compound_v2_market_snapshot";

// Result types.
using TokenInfoResult = std::optional<TokenInfo>;
using AllTokenInfoResult = std::vector<TokenInfo>;
using BlocksFromIntervalResult = std::vector<BlockInfo>;
using UniswapV3PoolInfoResult = std::optional<UniswapV3PoolInfo>;
using UniswapV3TokenPairPoolsResult = std::vector<UniswapV3TokenPairPoolsRowData>;
using UniswapV3PoolSlot0DataResult = std::optional<UniswapV3PoolSlot0Data>;
using UniswapV3PoolExchangeRateResult = std::optional<std::vector<UniswapV3PoolExchangeRateRowData>>;
using UniswapV3PoolCallsResult = std::vector<UniswapV3PoolCallsRowData>;
using UniswapV3PoolLiquidityPositionsResult = std::vector<UniswapV3PoolTokenidsRowData>;
using CompoundV2GlobalsResult = std::vector<CompoundV2GlobalsRowData>;
using CompoundV2MarketListResult = std::vector<CompoundV2MarketListRowData>;
using CompoundV2MarketBorrowIndexResult = std::optional<CompoundV2MarketBorrowIndex>;
using CompoundV2MarketCallsResult = std::vector<CompoundV2MarketCallsRowData>;
using CompoundV2MarketSnapshotResult = std::optional<CompoundV2MarketSnapshot>;

// Argument descriptions, arguments in their fixed order.
Args token_info(Blockchain blockchain, const TokenDescriptor& descriptor);
// The blockchain is the whole description here, so two calls for the same chain share one entry.
Args all_token_info(Blockchain blockchain);
// Either bound and either count may be absent, and absence is handed to the description as such
// instead of being replaced by a default.
Args blocks_from_interval(Blockchain blockchain, const Bound& begin, const Bound& end, Count limit, Count offset);
Args uniswap_v3_pool_info(const Asset& contract);
// token0 is required, while token1 may be left out. The two have separate labels, so swapping the
// tokens describes a different call.
Args uniswap_v3_token_pair_pools(const TokenDescriptor& token0, const std::optional<TokenDescriptor>& token1);
// The optional bound allows a query without a stated point, unlike the liquidity positions query,
// which requires one.
Args uniswap_v3_pool_slot0_data(const Asset& contract, const Bound& at);
// begin is required here, while end, limit and offset may be absent. The result is an optional
// list, so no answer and an empty list are distinct outcomes.
Args uniswap_v3_pool_exchange_rate(const Asset& contract, const BlockNumberOrTimestamp& begin, const Bound& end,
                                   Count limit, Count offset);
// Takes the same arguments as the exchange rate query and returns the same text, so it must be
// paired with its own call name.
Args uniswap_v3_pool_calls(const Asset& contract, const BlockNumberOrTimestamp& begin, const Bound& end, Count limit,
                           Count offset);
Args uniswap_v3_pool_liquidity_positions(const Asset& contract, const BlockNumberOrTimestamp& at);
Args compound_v2_globals(const Bound& begin, const Bound& end);
// Returns an expected value like its siblings even though it takes nothing, so callers check for
// an error in the same way.
Args compound_v2_market_list();
// event_type is free text at this level: no set of accepted values is checked before it enters the
// description.
Args compound_v2_market_borrow_index(const Asset& market, std::string_view event_type, const Bound& at);
// One description covers the whole span of markets, so a call for two markets is recorded as a
// single entry and not as one for each market.
Args compound_v2_market_calls(std::span<const Asset> markets, const BlockNumberOrTimestamp& begin, const Bound& end,
                              Count limit, Count offset);
// The flag is part of the description, so the same market and bound with true and with false are
// recorded as two separate calls.
Args compound_v2_market_snapshot(const Asset& market, bool exclusive_upper_bound, const Bound& at);

}  // namespace kvq::market_data::cached
