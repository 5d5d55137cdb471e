/*
 * Fetches a pool's exchange-rate series from whichever source the connection descriptor names. The
 * GraphQL path sends the query with its variables and turns the column-wise answer into rows; the
 * rates come ready-made. The database path looks up the pool first, because its two token decimals
 * are needed to scale each price, then streams rows and computes each rate from the square-root
 * price here. Both paths end in the same row type.
 */
#include "kvq/market_data/queries/uniswap_v3_exchange_rate/exchange_rate_query.hpp"

#include <utility>

#include "kvq/base/try.hpp"
#include "kvq/market_data/queries/blocks/blocks_from_interval.hpp"
#include "kvq/market_data/queries/uniswap_v3_exchange_rate/exchange_rate_twin.hpp"
#include "kvq/market_data/queries/uniswap_v3_pool_info/pool_info_query.hpp"
#include "kvq/market_data/template/bound_query_text.hpp"
#include "kvq/market_data/transport/graphql_exchange.hpp"
#include "kvq/market_data/transport/row_mapping.hpp"
#include "kvq/market_data/transport/sql_request.hpp"

namespace kvq::market_data {

// The selected field names have to match the keys declared for the column-wise answer type, and
// the root field has to match the name in UniswapV3PoolExchangeRateData; a change on one side
// needs the other.
const std::string_view kExchangeRateGraphQl = R"(
    query($contract: String!,
          $begin: String!,
          $end: String,
          $limit: Number,
          $offset: Number) {
        uniswapV3PoolExchangeRate(contractAddress: $contract,
                                  begin: $begin,
                                  end: $end,
                                  limit: $limit,
                                  offset: $offset) {
            timestamp
            blockNumber
            exchangeRate
        }
    })";

namespace {

constexpr const char* kExchangeRateSqlTarget = "tessarul_io::uniswap_v3::uniswap_v3_pool_exchange_rate";

}  // namespace

ContractSeriesVariables exchange_rate_variables(const Asset& contract, const ExchangeRateRange& range) {
  std::optional<std::string> end;
  // Without an end bound the optional stays empty, so an open-ended range is passed on as such
  // rather than as an empty text.
  if (range.end) end = bound_query_text(*range.end);
  return {contract.address.to_string(), bound_query_text(range.begin), std::move(end), range.limit, range.offset};
}

std::map<std::string, TemplateValue> exchange_rate_context(const Asset& contract, const ExchangeRateRange& range) {
  // The bounds and paging follow the block query's rules.
  auto context = blocks_from_interval_context(
      BlockInterval{Blockchain::Ethereum, range.begin, range.end, range.limit, range.offset});
  // Cutting two characters drops the "0x", as the template takes the bare 40 digits. The chain
  // above is fixed to Ethereum whatever the contract says.
  context.emplace("contract_address", TemplateValue::of(serial::Value::text(contract.address.to_string().substr(2))));
  return context;
}

std::expected<SqrtPriceRow, ColumnError> decode_exchange_rate_row(const DbRow& row) {
  SqrtPriceRow decoded;
  // Columns are read by position, so the template's select order (time, block, price) must stay in
  // step with the indices 0, 1 and 2.
  decoded.timestamp = KVQ_TRY(db_row_get<kinds::UtcDateTime>(row, 0));
  decoded.block_number = static_cast<std::uint64_t>(KVQ_TRY(db_row_get<kinds::I64>(row, 1)));
  const auto text = KVQ_TRY(db_row_get<kinds::BorrowedText>(row, 2));
  auto price = parse_big_unsigned(text);
  // A text that is not a valid unsigned integer is reported against column 2, with the row's
  // column count and the parser's own message.
  if (!price)
    return std::unexpected(ColumnError{ColumnError::Cause::Value, 2, row.values.size(), std::move(price.error())});
  decoded.sqrt_price_x96 = std::move(*price);
  return decoded;
}

std::expected<ExchangeRateRows, ErrorChain> uniswap_v3_pool_exchange_rate_graphql(const EndpointDescriptor& endpoint,
                                                                                  const Asset& contract,
                                                                                  const ExchangeRateRange& range) {
  auto answer = KVQ_TRY(run_graphql_query<UniswapV3PoolExchangeRateData>(endpoint, kExchangeRateGraphQl,
                                                                         exchange_rate_variables(contract, range)));
  return exchange_rate_rows(std::move(answer.data.value));
}

std::expected<ExchangeRateAnswer, ErrorChain> uniswap_v3_pool_exchange_rate_sql(const DbConnections& connections,
                                                                                const Asset& contract,
                                                                                const ExchangeRateRange& range) {
  // The lookup comes first because the rate needs both tokens' decimals, and an unknown pool makes
  // the rate SQL pointless.
  const auto pool = KVQ_TRY(uniswap_v3_pool_info_sql(connections, contract.address));
  // A default-constructed answer is nullopt, which differs from the engaged but empty list
  // returned below when a known pool has no rows.
  if (!pool) return ExchangeRateAnswer();
  const auto request =
      KVQ_TRY(prepare_sql_request(connections, kExchangeRateStarRocksSql, exchange_rate_context(contract, range),
                                  kExchangeRateSqlTarget, "uniswap_v3_pool_exchange_rate"));
  // The decimals belong to the pool and not to a swap, so one factor serves the whole series. With
  // 6 and 18 decimals it is 10^-12.
  const double factor = decimals_factor(pool->token0_decimals, pool->token1_decimals);
  auto stream = KVQ_TRY(fetch_sql_row_stream(*request.connection, request.sql));
  ExchangeRateRows rows;
  while (auto item = stream.next()) {
    // The first item that fails to arrive or to decode ends the call with its error, and the rows
    // gathered so far are dropped.
    auto row = KVQ_TRY(map_sql_row_item<SqrtPriceRow>(std::move(*item), decode_exchange_rate_row));
    rows.push_back(
        {row.timestamp, row.block_number, exchange_rate_from_sqrt_price(row.sqrt_price_x96, two_pow_96(), factor)});
  }
  return ExchangeRateAnswer(std::move(rows));
}

std::expected<ExchangeRateAnswer, ErrorChain> uniswap_v3_pool_exchange_rate(const ConnectionDescriptor& descriptor,
                                                                            const Asset& contract,
                                                                            const ExchangeRateRange& range) {
  if (const auto* endpoint = std::get_if<EndpointDescriptor>(&descriptor))
    return ExchangeRateAnswer(KVQ_TRY(uniswap_v3_pool_exchange_rate_graphql(*endpoint, contract, range)));
  // The connections live until this function returns, which is long enough because the rows are
  // fully collected before then.
  const auto connections = KVQ_TRY(connect_databases(std::get<DirectConnectionDescriptor>(descriptor)));
  return uniswap_v3_pool_exchange_rate_sql(connections, contract, range);
}

}  // namespace kvq::market_data
