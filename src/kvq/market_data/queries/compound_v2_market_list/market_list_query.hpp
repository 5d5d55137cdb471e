#pragma once
// The Compound v2 market list: every market with its symbol, its underlying token's
// symbol and both addresses; from the GraphQL service (`proxy`) or one fixed
// StarRocks statement (`connection`). The market-call query reads the same statement.
#include <expected>
#include <string_view>
#include <vector>

#include "kvq/base/error_chain.hpp"
#include "kvq/market_data/queries/compound_v2_market_list/market_list_row.hpp"
#include "kvq/market_data/queries/compound_v2_market_list/market_list_twin.hpp"
#include "kvq/market_data/transport/connection_descriptor.hpp"
#include "kvq/market_data/transport/db_connection.hpp"
#include "kvq/market_data/transport/sql_query.hpp"

namespace kvq::market_data {

using CompoundV2MarketList = std::vector<CompoundV2MarketListRowData>;

extern const std::string_view kMarketListGraphQl;
// StarRocks only, no template tags; ordered by the market address's bytes.
extern const std::string_view kMarketListStarRocksSql;  // market_list_starrocks.sql

// Lists of unequal length are refused; addresses must be "0x" and 40 digits.
std::expected<CompoundV2MarketList, ErrorChain> market_list_rows_from_graphql(GQlCompoundV2MarketList twin);

// The market-list statement's rows on open connections, in its order; a row's failure
// is its column error's text.
std::expected<CompoundV2MarketList, ErrorChain> compound_v2_market_list_sql(const DbConnections& connections);

std::expected<CompoundV2MarketList, ErrorChain> compound_v2_market_list(const ConnectionDescriptor& descriptor);

}  // namespace kvq::market_data
