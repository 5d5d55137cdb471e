#pragma once
// The liquidity-positions query: the open positions of a Uniswap v3 pool at a block or
// time, both those of the position manager (with a token id) and those minted on the
// pool directly; from the GraphQL service (`proxy`) or from StarRocks (`connection`).
#include <expected>
#include <string_view>
#include <vector>

#include "kvq/base/error_chain.hpp"
#include "kvq/market_data/basics/query_arguments.hpp"
#include "kvq/market_data/queries/uniswap_v3_liquidity_positions/liquidity_position_row.hpp"
#include "kvq/market_data/queries/uniswap_v3_liquidity_positions/liquidity_positions_twin.hpp"
#include "kvq/market_data/rows/db_row.hpp"
#include "kvq/market_data/transport/connection_descriptor.hpp"
#include "kvq/market_data/transport/graphql_variables.hpp"

namespace kvq::market_data {

using LiquidityPositions = std::vector<UniswapV3PoolTokenidsRowData>;

extern const std::string_view kLiquidityPositionsGraphQl;       // 371 bytes
extern const std::string_view kLiquidityPositionsStarRocksSql;  // liquidity_positions_starrocks.sql, 3,653 bytes

// {contract, at}: the bound always, as text.
ContractAtRequiredVariables liquidity_positions_variables(const Asset& contract, const BlockNumberOrTimestamp& at);

// Row i from element i of every column: columns of unequal length are refused
// ("uniswapV3PoolLiquidityPositions columns of unequal length: tokenId 2, …"), a
// negative token id fails with "out of range integral type conversion attempted", an
// owner must be "0x" and 40 digits, an amount decimal text (a refused one quoted with
// `credentials`, those of the request, masked).
std::expected<LiquidityPositions, ErrorChain> positions_from_twin(GQlUniswapV3PoolLiquidityPositions twin,
                                                                  const serial::Secrets& credentials);

// Columns: scaling, token id (NULL: none), owner (at most 20 bytes), tick lower, tick
// upper, liquidity (cast to decimal(38) by the statement; its integer part, at
// `scaling` decimal places), first and latest event time, event count.
std::expected<UniswapV3PoolTokenidsRowData, ColumnError> map_liquidity_position_row(const DbRow& row);

std::expected<LiquidityPositions, ErrorChain> uniswap_v3_pool_liquidity_positions(
    const ConnectionDescriptor& descriptor, const Asset& contract, const BlockNumberOrTimestamp& at);

}  // namespace kvq::market_data
