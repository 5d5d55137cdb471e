#pragma once
// The token list query: every ERC-20 token the source knows, over GraphQL for a
// `proxy` configuration (in the service's order) and over SQL for a `connection`
// one (by address), with no fallback, paging or cache of its own.
#include <expected>
#include <string_view>
#include <vector>

#include "kvq/base/error_chain.hpp"
#include "kvq/market_data/basics/query_arguments.hpp"
#include "kvq/market_data/queries/token_info/all_token_info_twin.hpp"
#include "kvq/market_data/queries/token_info/token_info_row.hpp"
#include "kvq/market_data/transport/connection_descriptor.hpp"
#include "kvq/market_data/transport/graphql_envelope.hpp"

namespace kvq::market_data {

using AllTokenInfoData = GraphQlData<"allTokenInfo", GQlAllTokenInfo>;

// The query text the service is sent, and the SQL text (StarRocks only).
extern const std::string_view kAllTokenInfoQuery;
extern const std::string_view kAllTokenInfoSql;  // all_token_info_starrocks.sql

// Records from the answer's five columns, position by position. Columns of unequal
// length are an error: cutting them to the shortest would pair one token's address
// with another's decimals as soon as the service drops an entry.
std::expected<std::vector<TokenInfo>, ErrorChain> tokens_from_columns(GQlAllTokenInfo columns);

std::expected<std::vector<TokenInfo>, ErrorChain> all_token_info(const ConnectionDescriptor& connection,
                                                                 Blockchain blockchain);

}  // namespace kvq::market_data
