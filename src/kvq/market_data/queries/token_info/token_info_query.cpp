/*
 * Looks up one token by address or symbol, through GraphQL or SQL depending on the connection
 * descriptor. The GraphQL path sends the descriptor as text and converts the returned twin; the
 * SQL path renders a template from a small context, up to twice, and decodes the first row. Both
 * keep two outcomes apart: an empty optional means no such token, an error means the lookup
 * failed.
 */
#include "kvq/market_data/queries/token_info/token_info_query.hpp"

#include <utility>

#include "kvq/log/log.hpp"
#include "kvq/market_data/rows/prefixed_address.hpp"
#include "kvq/market_data/transport/graphql_exchange.hpp"
#include "kvq/market_data/transport/graphql_variables.hpp"
#include "kvq/market_data/transport/sql_request.hpp"

namespace kvq::market_data {

const std::string_view kTokenInfoQuery = R"(
    query($_blockchain: String!,
          $descriptor: String!) {
        tokenInfo(blockchain: $_blockchain,
                  descriptor: $descriptor) {
            address
            name
            symbol
            decimals
            verified
        }
    })";

namespace {

constexpr const char* kTokenInfoSqlTarget = "tessarul_io::token_infos::token_info";

// A null in the answer becomes an empty optional before any conversion, so only a token that is
// present can fail on its address.
std::expected<std::optional<TokenInfo>, ErrorChain> token_info_over_graphql(const EndpointDescriptor& endpoint,
                                                                            const TokenDescriptor& descriptor) {
  auto answer = run_graphql_query<TokenInfoData>(endpoint, kTokenInfoQuery,
                                                 TokenInfoVariables{"Ethereum", token_text(descriptor)});
  if (!answer) return std::unexpected(std::move(answer.error()));
  std::optional<GQlTokenInfo>& twin = answer->data.value;
  if (!twin) return std::nullopt;
  auto record = token_info_from_twin(std::move(*twin));
  if (!record) return std::unexpected(std::move(record.error()));
  return std::move(*record);
}

// Both lookups share one set of connections.
std::expected<std::optional<TokenInfo>, ErrorChain> token_info_over_sql(const DirectConnectionDescriptor& descriptor,
                                                                        const TokenDescriptor& token) {
  auto databases = connect_databases(descriptor);
  if (!databases) return std::unexpected(std::move(databases.error()));
  auto listed = request_token_info(*databases, token, true);
  // Stops on an error as well as on a hit, so a failed first lookup is not hidden by the second.
  // Only a lookup that succeeded and found nothing goes on to the wider search.
  if (!listed || *listed) return listed;
  return request_token_info(*databases, token, false);
}

}  // namespace

std::map<std::string, TemplateValue> token_info_context(const TokenDescriptor& token, bool whitelist_search) {
  std::map<std::string, TemplateValue> context;
  // The key is left out rather than set to false, so the template has to test whether it is
  // present.
  if (whitelist_search) context.emplace("whitelist_search", TemplateValue::of(serial::Value::boolean(true)));
  if (const auto* address = std::get_if<core::EthAddr>(&token)) {
    // Drops the leading "0x", leaving 40 of the 42 characters.
    context.emplace("token_address", TemplateValue::of(serial::Value::text(address->to_string().substr(2))));
  } else {
    context.emplace("token_symbol", TemplateValue::of(serial::Value::text(std::get<std::string>(token))));
  }
  return context;
}

std::expected<std::optional<TokenInfo>, ErrorChain> request_token_info(const DbConnections& databases,
                                                                       const TokenDescriptor& token,
                                                                       bool whitelist_search) {
  auto request = prepare_sql_request(databases, kTokenInfoTemplate, token_info_context(token, whitelist_search),
                                     kTokenInfoSqlTarget, "request_token_info");
  if (!request) return std::unexpected(std::move(request.error()));
  auto rows = fetch_sql_rows(*request->connection, request->sql);
  if (!rows) return std::unexpected(std::move(rows.error()));
  // Several matches are not an error: the warning is logged and the first row is used, so the
  // result depends on the ordering in the template.
  if (rows->size() > 1)
    KVQ_WARN(kTokenInfoSqlTarget, "Multiple occurrences found; returns the most valuable transaction amount");
  if (rows->empty()) return std::nullopt;
  auto record = decode_token_info_row(rows->front());
  // The decoder reports a column error, which is wrapped here to fit the error type of the query.
  if (!record) return std::unexpected(ErrorChain::of(record.error()));
  return std::move(*record);
}

// Only the address is checked; the other members are carried over as they are. The list query uses
// this too, once per position.
std::expected<TokenInfo, ErrorChain> token_info_from_twin(GQlTokenInfo twin) {
  auto address = parse_prefixed_address(twin.address);
  if (!address) return std::unexpected(ErrorChain(std::move(address.error())));
  return TokenInfo{*address, std::move(twin.name), std::move(twin.symbol), twin.decimals, twin.verified};
}

// Ethereum is the only blockchain, and the SQL tables are fixed.
std::expected<std::optional<TokenInfo>, ErrorChain> token_info(const ConnectionDescriptor& connection,
                                                               Blockchain /*blockchain*/,
                                                               const TokenDescriptor& descriptor) {
  if (const auto* endpoint = std::get_if<EndpointDescriptor>(&connection))
    return token_info_over_graphql(*endpoint, descriptor);
  // Reached only when the descriptor is not an endpoint; std::get would throw on any third kind.
  return token_info_over_sql(std::get<DirectConnectionDescriptor>(connection), descriptor);
}

}  // namespace kvq::market_data
