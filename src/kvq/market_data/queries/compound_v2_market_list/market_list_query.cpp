/*
 * Reads the Compound v2 market list from a GraphQL service or a StarRocks database, depending on
 * the descriptor. The service answers with parallel columns, which are checked for equal length
 * and zipped into rows; the database path streams rows and maps them one by one. The SQL step
 * takes connections that are already open, so the market-call query can run it on its own.
 */
#include "kvq/market_data/queries/compound_v2_market_list/market_list_query.hpp"

#include <utility>

#include "kvq/market_data/rows/column_lengths.hpp"
#include "kvq/market_data/rows/prefixed_address.hpp"
#include "kvq/market_data/transport/graphql_exchange.hpp"
#include "kvq/market_data/transport/graphql_variables.hpp"
#include "kvq/market_data/transport/row_mapping.hpp"
#include "kvq/market_data/transport/sql_request.hpp"

namespace kvq::market_data {

// Takes no variables; the four names must equal the keys by which the twin's Description reads the
// columns.
const std::string_view kMarketListGraphQl = R"(
    query {
        compoundV2MarketList {
            symbol
            underlyingSymbol
            marketAddress
            underlyingAddress
        }
    })";

namespace {

using MarketListData = GraphQlData<"compoundV2MarketList", GQlCompoundV2MarketList>;

}  // namespace

std::expected<CompoundV2MarketList, ErrorChain> market_list_rows_from_graphql(GQlCompoundV2MarketList twin) {
  // Guards the shared index in the loop: 5 symbols against 4 addresses is an error, not a
  // shortened list.
  auto length = equal_column_length("compoundV2MarketList", {{"symbol", twin.symbol.size()},
                                                             {"underlyingSymbol", twin.underlying_symbol.size()},
                                                             {"marketAddress", twin.market_address.size()},
                                                             {"underlyingAddress", twin.underlying_address.size()}});
  if (!length) return std::unexpected(std::move(length.error()));
  CompoundV2MarketList rows;
  rows.reserve(*length);
  for (std::size_t i = 0; i < *length; ++i) {
    auto market = prefixed_address(twin.market_address[i]);
    if (!market) return std::unexpected(std::move(market.error()));
    auto underlying = prefixed_address(twin.underlying_address[i]);
    if (!underlying) return std::unexpected(std::move(underlying.error()));
    // Positional, in the order of the row's members. A null symbol is carried over as an absent
    // one, whereas an address that cannot be parsed has already failed the list.
    rows.push_back({std::move(twin.symbol[i]), std::move(twin.underlying_symbol[i]), *market, *underlying});
  }
  return rows;
}

std::expected<CompoundV2MarketList, ErrorChain> compound_v2_market_list_sql(const DbConnections& connections) {
  auto request = prepare_sql_request(connections, kMarketListStarRocksSql, {},
                                     "tessarul_io::compound_v2::compound_v2_market_list", "compound_v2_market_list");
  if (!request) return std::unexpected(std::move(request.error()));
  auto stream = fetch_sql_row_stream(*request->connection, request->sql);
  if (!stream) return std::unexpected(std::move(stream.error()));
  return map_sql_rows<CompoundV2MarketListRowData>(*stream, map_market_list_row, ItemErrors::Plain);
}

std::expected<CompoundV2MarketList, ErrorChain> compound_v2_market_list(const ConnectionDescriptor& descriptor) {
  if (const auto* endpoint = std::get_if<EndpointDescriptor>(&descriptor)) {
    auto answer = run_graphql_query<MarketListData>(*endpoint, kMarketListGraphQl, NoVariables{});
    if (!answer) return std::unexpected(std::move(answer.error()));
    return market_list_rows_from_graphql(std::move(answer->data.value));
  }
  auto connections = connect_databases(std::get<DirectConnectionDescriptor>(descriptor));
  if (!connections) return std::unexpected(std::move(connections.error()));
  // The rows are gathered into a vector before this returns, so the connections need not outlive
  // the function.
  return compound_v2_market_list_sql(*connections);
}

}  // namespace kvq::market_data
