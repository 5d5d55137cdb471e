/*
 * Looks up one Uniswap v3 pool's information by either of two routes, chosen by the kind of
 * connection descriptor. The GraphQL route runs a query and converts the twin it gets with
 * `pool_info_from_twin`; the SQL route fills a template, fetches rows and maps the first with
 * `map_pool_info_row`. Both give an empty optional when the pool is not found and an ErrorChain
 * when a step fails.
 */
#include "kvq/market_data/queries/uniswap_v3_pool_info/pool_info_query.hpp"

#include <fmt/format.h>

#include "kvq/base/try.hpp"
#include "kvq/market_data/rows/prefixed_address.hpp"
#include "kvq/market_data/transport/graphql_exchange.hpp"
#include "kvq/market_data/transport/graphql_variables.hpp"
#include "kvq/market_data/transport/sql_request.hpp"

namespace kvq::market_data {

// The selected names must stay in step with the keys described for GQlUniswapV3PoolInfo, and the
// root field with the name in `PoolInfoData`.
const std::string_view kPoolInfoGraphQl = R"(
    query($contract: String!) {
        uniswapV3PoolInfo(contractAddress: $contract) {
            token0
            token1
            token0Symbol
            token1Symbol
            token0Decimals
            token1Decimals
            createdAtTimestamp
            createdAtBlock
            feeTier
            tickSpacing
        }
    })";

namespace {

using PoolInfoData = GraphQlData<"uniswapV3PoolInfo", std::optional<GQlUniswapV3PoolInfo>>;

// Rewraps the parser's error as an ErrorChain, so that `pool_info_from_twin` can pass it on with
// KVQ_TRY.
std::expected<core::EthAddr, ErrorChain> token_address(std::string_view text) {
  auto address = parse_prefixed_address(text);
  if (!address) return std::unexpected(ErrorChain(std::move(address.error())));
  return *address;
}

}  // namespace

std::expected<UniswapV3PoolInfo, ErrorChain> pool_info_from_twin(GQlUniswapV3PoolInfo twin,
                                                                 const serial::Secrets& credentials) {
  UniswapV3PoolInfo info;
  info.token0 = KVQ_TRY(token_address(twin.token0));
  info.token1 = KVQ_TRY(token_address(twin.token1));
  // Must come before the cast to unsigned below, which would turn -1 into 18446744073709551615.
  if (twin.created_at_block < 0)
    return std::unexpected(ErrorChain(
        fmt::format("created at block {} is negative: out of range for a block number", twin.created_at_block)));
  // `twin.fee_tier` is parsed in place and not moved, because the failure message still quotes it.
  auto fee_tier = BigDecimal::parse(twin.fee_tier, credentials);
  if (!fee_tier)
    return std::unexpected(
        ErrorChain(fmt::format("fee tier {} is no decimal number: {}",
                               serial::enclosed_for_message(twin.fee_tier, credentials, '\''), fee_tier.error())));
  // The twin was taken by value, so its strings can be moved out without touching the caller's
  // object.
  info.token0_symbol = std::move(twin.token0_symbol);
  info.token1_symbol = std::move(twin.token1_symbol);
  info.token0_decimals = twin.token0_decimals;
  info.token1_decimals = twin.token1_decimals;
  info.created_at_timestamp = twin.created_at_timestamp.value;
  info.created_at_block = static_cast<std::uint64_t>(twin.created_at_block);
  info.fee_tier = std::move(*fee_tier);
  info.tick_spacing = twin.tick_spacing;
  return info;
}

std::expected<PoolInfoAnswer, ErrorChain> uniswap_v3_pool_info_graphql(const EndpointDescriptor& endpoint,
                                                                       const Asset& contract) {
  auto answer = KVQ_TRY(
      run_graphql_query<PoolInfoData>(endpoint, kPoolInfoGraphQl, ContractVariables{contract.address.to_string()}));
  // A null root field means that the service has no such pool, which is an answer and not an
  // error.
  if (!answer.data.value) return PoolInfoAnswer{};
  // The credentials come back with the answer, so a refused fee tier is quoted with the secrets of
  // this very request masked.
  return pool_info_from_twin(std::move(*answer.data.value), answer.credentials);
}

std::expected<PoolInfoAnswer, ErrorChain> uniswap_v3_pool_info_sql(const DbConnections& connections,
                                                                   const core::EthAddr& contract) {
  std::map<std::string, TemplateValue> context;
  // The template gets the address text without its first two characters, while the GraphQL route
  // sends the text whole.
  context.emplace("contract_address", TemplateValue::of(serial::Value::text(contract.to_string().substr(2))));
  const auto request =
      KVQ_TRY(prepare_sql_request(connections, kPoolInfoStarRocksSql, std::move(context),
                                  "tessarul_io::uniswap_v3::uniswap_v3_pool_info", "uniswap_v3_pool_info"));
  const auto rows = KVQ_TRY(fetch_sql_rows(*request.connection, request.sql));
  if (rows.empty()) return PoolInfoAnswer{};
  // Further rows are ignored: the query is for one contract and the answer holds one pool.
  auto info = map_pool_info_row(rows.front());
  if (!info) return std::unexpected(ErrorChain::of(info.error()));
  return std::move(*info);
}

std::expected<PoolInfoAnswer, ErrorChain> uniswap_v3_pool_info(const ConnectionDescriptor& descriptor,
                                                               const Asset& contract) {
  // With any other descriptor, std::get below expects a DirectConnectionDescriptor and throws
  // otherwise, so a new alternative in the variant needs its own branch here.
  if (const auto* endpoint = std::get_if<EndpointDescriptor>(&descriptor))
    return uniswap_v3_pool_info_graphql(*endpoint, contract);
  // The connections are a local that lives until the lookup returns, which
  // `uniswap_v3_pool_info_sql` relies on.
  const auto connections = KVQ_TRY(connect_databases(std::get<DirectConnectionDescriptor>(descriptor)));
  return uniswap_v3_pool_info_sql(connections, contract.address);
}

}  // namespace kvq::market_data
