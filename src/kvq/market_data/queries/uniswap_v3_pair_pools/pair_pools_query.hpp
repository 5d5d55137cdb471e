#pragma once
// The token-pair pools query: every Uniswap v3 pool whose tokens match one token, or
// two in either order, each named by address or by symbol; from the GraphQL service
// (`proxy`) or from StarRocks (`connection`), never falling back from one to the other.
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "kvq/base/error_chain.hpp"
#include "kvq/market_data/basics/query_arguments.hpp"
#include "kvq/market_data/queries/uniswap_v3_pair_pools/pair_pools_row.hpp"
#include "kvq/market_data/queries/uniswap_v3_pair_pools/pair_pools_twin.hpp"
#include "kvq/market_data/transport/connection_descriptor.hpp"

namespace kvq::market_data {

using PairPools = std::vector<UniswapV3TokenPairPoolsRowData>;

extern const std::string_view kPairPoolsGraphQl;
// StarRocks only: the PostgreSQL template is empty.
extern const std::string_view kPairPoolsStarRocksSql;  // pair_pools_starrocks.sql

// "0x" and 40 hexadecimal digits of either case name an address; any other text,
// unchanged, is a symbol.
TokenDescriptor token_designator(std::string_view text);

// Row i from the i-th element of every list; lists of unequal length are refused
// (no row is dropped silently); the three address lists must hold "0x" and 40
// digits; null floats are NaN.
std::expected<PairPools, ErrorChain> into_rows(GQlUniswapV3TokenPairPools twin);

std::expected<PairPools, ErrorChain> uniswap_v3_token_pair_pools_graphql(const TokenDescriptor& token0,
                                                                         const std::optional<TokenDescriptor>& token1,
                                                                         const EndpointDescriptor& endpoint);
std::expected<PairPools, ErrorChain> uniswap_v3_token_pair_pools_sql(const TokenDescriptor& token0,
                                                                     const std::optional<TokenDescriptor>& token1,
                                                                     const DirectConnectionDescriptor& connection);
std::expected<PairPools, ErrorChain> uniswap_v3_token_pair_pools(const TokenDescriptor& token0,
                                                                 const std::optional<TokenDescriptor>& token1,
                                                                 const ConnectionDescriptor& descriptor);

}  // namespace kvq::market_data
