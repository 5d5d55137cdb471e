#pragma once
// The token query: one ERC-20 token by address or symbol, over GraphQL for a `proxy`
// configuration and over SQL for a `connection` one, with no fallback between the
// two and no cache of its own (callers go through the cached call). Absent when the
// source holds no such token.
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "kvq/base/error_chain.hpp"
#include "kvq/market_data/basics/query_arguments.hpp"
#include "kvq/market_data/queries/token_info/token_info_row.hpp"
#include "kvq/market_data/queries/token_info/token_info_twin.hpp"
#include "kvq/market_data/template/template_value.hpp"
#include "kvq/market_data/transport/connection_descriptor.hpp"
#include "kvq/market_data/transport/db_connection.hpp"
#include "kvq/market_data/transport/graphql_envelope.hpp"

namespace kvq::market_data {

using TokenInfoData = GraphQlData<"tokenInfo", std::optional<GQlTokenInfo>>;

// The query text the service is sent, and the StarRocks template of the SQL lookup
// (there is no PostgreSQL one).
extern const std::string_view kTokenInfoQuery;
extern const std::string_view kTokenInfoTemplate;  // token_info_starrocks.sql

// The template context of one lookup: `whitelist_search` only when set, and either
// `token_address` (40 lower-case digits) or `token_symbol` (the text as given).
std::map<std::string, TemplateValue> token_info_context(const TokenDescriptor& token, bool whitelist_search);

// One SQL lookup: the candidate with the largest transfer volume over the last 24
// hours (then listed before unlisted, then the smaller address); with
// `whitelist_search`, only tokens marked verified and carrying a listing id.
std::expected<std::optional<TokenInfo>, ErrorChain> request_token_info(const DbConnections& databases,
                                                                       const TokenDescriptor& token,
                                                                       bool whitelist_search);

// The service's row as a record; its address must be "0x" and 40 digits.
std::expected<TokenInfo, ErrorChain> token_info_from_twin(GQlTokenInfo twin);

// The SQL path looks among whitelisted tokens first and, finding none, among all.
std::expected<std::optional<TokenInfo>, ErrorChain> token_info(const ConnectionDescriptor& connection,
                                                               Blockchain blockchain,
                                                               const TokenDescriptor& descriptor);

}  // namespace kvq::market_data
