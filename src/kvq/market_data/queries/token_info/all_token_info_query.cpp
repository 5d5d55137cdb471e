/*
 * Fetches the whole token list from either a GraphQL endpoint or a SQL database, chosen by the
 * kind of connection descriptor. The GraphQL answer comes as parallel columns that are checked and
 * joined into records; SQL rows are decoded one by one with the decoder the single-token lookup
 * also uses. Errors from any step are passed up unchanged.
 */
#include "kvq/market_data/queries/token_info/all_token_info_query.hpp"

#include <utility>

#include "kvq/market_data/queries/token_info/token_info_query.hpp"
#include "kvq/market_data/rows/column_lengths.hpp"
#include "kvq/market_data/transport/db_connection.hpp"
#include "kvq/market_data/transport/graphql_exchange.hpp"
#include "kvq/market_data/transport/graphql_variables.hpp"
#include "kvq/market_data/transport/row_mapping.hpp"
#include "kvq/market_data/transport/sql_request.hpp"

namespace kvq::market_data {

// The selected names must agree with the fields declared for the column-wise twin, which decodes
// this answer.
const std::string_view kAllTokenInfoQuery = R"(
    query($_blockchain: String!) {
        allTokenInfo(blockchain: $_blockchain) {
            address
            name
            symbol
            decimals
            verified
        }
    })";

namespace {

constexpr const char* kAllTokenInfoSqlTarget = "tessarul_io::token_infos::all_token_infos";

std::expected<std::vector<TokenInfo>, ErrorChain> all_token_info_over_graphql(const EndpointDescriptor& endpoint) {
  auto answer = run_graphql_query<AllTokenInfoData>(endpoint, kAllTokenInfoQuery, AllTokenInfoVariables{"Ethereum"});
  if (!answer) return std::unexpected(std::move(answer.error()));
  return tokens_from_columns(std::move(answer->data.value));
}

// The connections are held in a local declared before the stream, so they are destroyed after it
// and stay open while rows are being mapped.
std::expected<std::vector<TokenInfo>, ErrorChain> all_token_info_over_sql(
    const DirectConnectionDescriptor& descriptor) {
  auto databases = connect_databases(descriptor);
  if (!databases) return std::unexpected(std::move(databases.error()));
  auto request = prepare_sql_request(*databases, kAllTokenInfoSql, {}, kAllTokenInfoSqlTarget, "all_token_info");
  if (!request) return std::unexpected(std::move(request.error()));
  auto stream = fetch_sql_row_stream(*request->connection, request->sql);
  if (!stream) return std::unexpected(std::move(stream.error()));
  return map_sql_rows<TokenInfo>(*stream, decode_token_info_row, ItemErrors::Exchanged);
}

}  // namespace

// Takes the columns by value so that their strings can be moved into the records. Columns that are
// all empty give an empty list, not an error.
std::expected<std::vector<TokenInfo>, ErrorChain> tokens_from_columns(GQlAllTokenInfo columns) {
  // With three addresses but two names, for example, no record is built at all. The loop below
  // indexes all five columns with one counter and depends on this check to stay in bounds.
  const auto n = equal_column_length("allTokenInfo", {{"address", columns.address.size()},
                                                      {"name", columns.name.size()},
                                                      {"symbol", columns.symbol.size()},
                                                      {"decimals", columns.decimals.size()},
                                                      {"verified", columns.verified.size()}});
  if (!n) return std::unexpected(std::move(n.error()));
  std::vector<TokenInfo> tokens;
  tokens.reserve(*n);
  for (std::size_t i = 0; i < *n; ++i) {
    auto token = token_info_from_twin({std::move(columns.address[i]), std::move(columns.name[i]),
                                       std::move(columns.symbol[i]), columns.decimals[i], columns.verified[i]});
    // One address that cannot be parsed fails the whole list; the tokens already built are
    // discarded.
    if (!token) return std::unexpected(std::move(token.error()));
    tokens.push_back(std::move(*token));
  }
  return tokens;
}

// Ethereum is the only blockchain, and the SQL table is fixed.
std::expected<std::vector<TokenInfo>, ErrorChain> all_token_info(const ConnectionDescriptor& connection,
                                                                 Blockchain /*blockchain*/) {
  if (const auto* endpoint = std::get_if<EndpointDescriptor>(&connection))
    return all_token_info_over_graphql(*endpoint);
  // std::get throws if the variant holds something else, so a further kind of descriptor would
  // need its own branch above.
  return all_token_info_over_sql(std::get<DirectConnectionDescriptor>(connection));
}

}  // namespace kvq::market_data
