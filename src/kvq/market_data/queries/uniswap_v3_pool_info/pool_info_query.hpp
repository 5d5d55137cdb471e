#pragma once
// The pool-information query: one Uniswap v3 pool's tokens, creation and fee tier,
// from the GraphQL service (`proxy`) or from StarRocks (`connection`), never falling
// back from one to the other. No row is an answer: the pool is not in the data.
#include <expected>
#include <optional>
#include <string_view>

#include "kvq/base/error_chain.hpp"
#include "kvq/market_data/basics/query_arguments.hpp"
#include "kvq/market_data/queries/uniswap_v3_pool_info/pool_info_row.hpp"
#include "kvq/market_data/queries/uniswap_v3_pool_info/pool_info_twin.hpp"
#include "kvq/market_data/transport/connection_descriptor.hpp"
#include "kvq/market_data/transport/db_connection.hpp"

namespace kvq::market_data {

using PoolInfoAnswer = std::optional<UniswapV3PoolInfo>;

extern const std::string_view kPoolInfoGraphQl;
// StarRocks only: the PostgreSQL template is empty.
extern const std::string_view kPoolInfoStarRocksSql;  // pool_info_starrocks.sql

// The GraphQL row converted: token addresses, then the block (not negative), then
// the fee tier (decimal text); the first failure is the answer, a refused text quoted
// with `credentials` (those of the request) masked.
std::expected<UniswapV3PoolInfo, ErrorChain> pool_info_from_twin(GQlUniswapV3PoolInfo twin,
                                                                 const serial::Secrets& credentials);

std::expected<PoolInfoAnswer, ErrorChain> uniswap_v3_pool_info_graphql(const EndpointDescriptor& endpoint,
                                                                       const Asset& contract);
// The lookup on connections the caller opened and keeps.
std::expected<PoolInfoAnswer, ErrorChain> uniswap_v3_pool_info_sql(const DbConnections& connections,
                                                                   const core::EthAddr& contract);
std::expected<PoolInfoAnswer, ErrorChain> uniswap_v3_pool_info(const ConnectionDescriptor& descriptor,
                                                               const Asset& contract);

}  // namespace kvq::market_data
