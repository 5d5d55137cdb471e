/*
 * Fetches the pools of a token or token pair and returns them as rows, by one of two routes chosen
 * from the descriptor's type. The GraphQL route sends the tokens as variables, receives one list
 * per field and has into_rows check and transpose those lists. The SQL route puts the tokens into
 * a template context, prepares the request and maps each streamed row with
 * map_token_pair_pool_row. Both end in the same row type, and an error at any step is returned in
 * place of the rows.
 */
#include "kvq/market_data/queries/uniswap_v3_pair_pools/pair_pools_query.hpp"

#include <cmath>
#include <limits>

#include "kvq/base/try.hpp"
#include "kvq/market_data/rows/column_lengths.hpp"
#include "kvq/market_data/rows/prefixed_address.hpp"
#include "kvq/market_data/transport/db_connection.hpp"
#include "kvq/market_data/transport/graphql_exchange.hpp"
#include "kvq/market_data/transport/graphql_variables.hpp"
#include "kvq/market_data/transport/row_mapping.hpp"
#include "kvq/market_data/transport/sql_request.hpp"

namespace kvq::market_data {

// token0 is mandatory and token1 nullable, matching the optional second token of the callers. The
// selected fields are the keys that the twin's description declares, so a field added or renamed
// here needs the same change there.
const std::string_view kPairPoolsGraphQl = R"(
    query($token0: String!,
          $token1: String) {
        uniswapV3TokenPairPools(token0: $token0,
                                token1: $token1) {
            poolAddress
            createdAt
            token0Address
            token0Symbol
            token0Decimals
            token1Address
            token1Symbol
            token1Decimals
            feeTier
            evaluatedAt
            totalValueLockedUsd
            volumeUsd
            feesUsd
        }
    })";

namespace {

using PairPoolsData = GraphQlData<"uniswapV3TokenPairPools", GQlUniswapV3TokenPairPools>;

// The row holds plain doubles, so a null becomes NaN rather than 0, which would read as a real
// figure. NaN differs from itself, so two rows with the same null figure compare unequal under the
// defaulted operator==.
double or_nan(const std::optional<double>& x) { return x.value_or(std::numeric_limits<double>::quiet_NaN()); }

// The key a designator fills: `{prefix}_address` (digits without "0x") or `{prefix}_symbol`.
void add_token(std::map<std::string, TemplateValue>& context, std::string_view prefix, const TokenDescriptor& token) {
  // Exactly one key is added per token: prefix "token0" gives "token0_address" for an address and
  // "token0_symbol" for a symbol, so the template can tell which way the token was named from the
  // key that is present.
  const std::string name(prefix);
  // substr(2) drops the two characters of "0x" from the address text.
  if (const auto* a = std::get_if<core::EthAddr>(&token))
    context.emplace(name + "_address", TemplateValue::of(serial::Value::text(a->to_string().substr(2))));
  else
    context.emplace(name + "_symbol", TemplateValue::of(serial::Value::text(std::get<std::string>(token))));
}

}  // namespace

TokenDescriptor token_designator(std::string_view text) {
  // A failed parse is not an error: "WETH" becomes a symbol, and so does "0x" followed by only 39
  // digits, which is then searched for as a symbol.
  if (auto a = parse_prefixed_address(text)) return *a;
  return std::string(text);
}

// The twin is taken by value so that its symbol strings can be moved into the rows instead of
// copied.
std::expected<PairPools, ErrorChain> into_rows(GQlUniswapV3TokenPairPools twin) {
  auto& t = twin;
  // This must come before the loop, which indexes all thirteen lists with the same unchecked i. A
  // new column has to be added here as well as in the loop.
  const std::size_t n =
      KVQ_TRY(equal_column_length("uniswapV3TokenPairPools", {{"poolAddress", t.pool_address.size()},
                                                              {"createdAt", t.created_at.size()},
                                                              {"token0Address", t.token0_address.size()},
                                                              {"token0Symbol", t.token0_symbol.size()},
                                                              {"token0Decimals", t.token0_decimals.size()},
                                                              {"token1Address", t.token1_address.size()},
                                                              {"token1Symbol", t.token1_symbol.size()},
                                                              {"token1Decimals", t.token1_decimals.size()},
                                                              {"feeTier", t.fee_tier.size()},
                                                              {"evaluatedAt", t.evaluated_at.size()},
                                                              {"totalValueLockedUsd", t.total_value_locked_usd.size()},
                                                              {"volumeUsd", t.volume_usd.size()},
                                                              {"feesUsd", t.fees_usd.size()}}));
  PairPools rows;
  rows.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    UniswapV3TokenPairPoolsRowData r;
    // One malformed address fails the whole conversion: the rows built so far are discarded with
    // the return.
    r.pool_address = KVQ_TRY(prefixed_address(t.pool_address[i]));
    r.token0_address = KVQ_TRY(prefixed_address(t.token0_address[i]));
    r.token1_address = KVQ_TRY(prefixed_address(t.token1_address[i]));
    r.created_at = t.created_at[i].value;
    r.token0_symbol = std::move(t.token0_symbol[i]);
    // Decimals are not nullable in this twin, so the default of 18 that the SQL mapper applies to
    // NULL has no counterpart here.
    r.token0_decimals = t.token0_decimals[i];
    r.token1_symbol = std::move(t.token1_symbol[i]);
    r.token1_decimals = t.token1_decimals[i];
    r.fee_tier = or_nan(t.fee_tier[i]);
    r.evaluated_at = t.evaluated_at[i].value;
    r.total_value_locked_usd = or_nan(t.total_value_locked_usd[i]);
    r.volume_usd = or_nan(t.volume_usd[i]);
    r.fees_usd = or_nan(t.fees_usd[i]);
    rows.push_back(std::move(r));
  }
  return rows;
}

std::expected<PairPools, ErrorChain> uniswap_v3_token_pair_pools_graphql(const TokenDescriptor& token0,
                                                                         const std::optional<TokenDescriptor>& token1,
                                                                         const EndpointDescriptor& endpoint) {
  // An absent second token stays nullopt in the variables, rather than turning into an empty
  // string that would look like a symbol.
  TokenPairVariables variables{token_text(token0), std::nullopt};
  if (token1) variables.token1 = token_text(*token1);
  auto answer = KVQ_TRY(run_graphql_query<PairPoolsData>(endpoint, kPairPoolsGraphQl, variables));
  return into_rows(std::move(answer.data.value));
}

std::expected<PairPools, ErrorChain> uniswap_v3_token_pair_pools_sql(const TokenDescriptor& token0,
                                                                     const std::optional<TokenDescriptor>& token1,
                                                                     const DirectConnectionDescriptor& connection) {
  // Kept in a local until the function returns, so the connections outlive the request and the
  // stream made with them.
  const auto connections = KVQ_TRY(connect_databases(connection));
  std::map<std::string, TemplateValue> context;
  add_token(context, "token0", token0);
  // With a single token the context has no "token1_address" and no "token1_symbol" key at all, and
  // the template has to render without them.
  if (token1) add_token(context, "token1", *token1);
  const auto request = KVQ_TRY(prepare_sql_request(connections, kPairPoolsStarRocksSql, std::move(context),
                                                   "tessarul_io::uniswap_v3::uniswap_v3_token_pair_pools",
                                                   "uniswap_v3_token_pair_pools"));
  auto stream = KVQ_TRY(fetch_sql_row_stream(*request.connection, request.sql));
  // The stream is consumed here, before the local request and connections are destroyed.
  return map_sql_rows<UniswapV3TokenPairPoolsRowData>(stream, map_token_pair_pool_row, ItemErrors::Plain);
}

std::expected<PairPools, ErrorChain> uniswap_v3_token_pair_pools(const TokenDescriptor& token0,
                                                                 const std::optional<TokenDescriptor>& token1,
                                                                 const ConnectionDescriptor& descriptor) {
  if (const auto* endpoint = std::get_if<EndpointDescriptor>(&descriptor))
    return uniswap_v3_token_pair_pools_graphql(token0, token1, *endpoint);
  // std::get throws std::bad_variant_access for any other alternative, so a new kind of descriptor
  // needs its own branch above.
  return uniswap_v3_token_pair_pools_sql(token0, token1, std::get<DirectConnectionDescriptor>(descriptor));
}

}  // namespace kvq::market_data
