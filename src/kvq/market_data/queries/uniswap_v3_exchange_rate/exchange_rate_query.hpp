#pragma once
// The exchange-rate query: a pool's price series between two bounds, from the
// GraphQL service (`proxy`) or from the Swap events in StarRocks (`connection`),
// never falling back from one to the other. The database path answers "no series"
// (absent, not empty) when the pool is not in its pool table.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kvq/base/error_chain.hpp"
#include "kvq/market_data/basics/query_arguments.hpp"
#include "kvq/market_data/queries/uniswap_v3_exchange_rate/exchange_rate_row.hpp"
#include "kvq/market_data/queries/uniswap_v3_exchange_rate/sqrt_price_rate.hpp"
#include "kvq/market_data/rows/db_row.hpp"
#include "kvq/market_data/template/template_value.hpp"
#include "kvq/market_data/transport/connection_descriptor.hpp"
#include "kvq/market_data/transport/db_connection.hpp"
#include "kvq/market_data/transport/graphql_variables.hpp"

namespace kvq::market_data {

using ExchangeRateRows = std::vector<UniswapV3PoolExchangeRateRowData>;
using ExchangeRateAnswer = std::optional<ExchangeRateRows>;

// The query's bounds and paging, as every caller passes them on.
struct ExchangeRateRange {
  BlockNumberOrTimestamp begin;
  std::optional<BlockNumberOrTimestamp> end;
  std::optional<std::uint32_t> limit;
  std::optional<std::uint32_t> offset;
};

extern const std::string_view kExchangeRateGraphQl;
// StarRocks only: there is no PostgreSQL template. Selects the last Swap at or before
// the begin bound (the price in force when the series starts) and the last Swap of
// every block within the bounds.
extern const std::string_view kExchangeRateStarRocksSql;  // exchange_rate_starrocks.sql

// All five variables, absent ones as null; no defaults.
ContractSeriesVariables exchange_rate_variables(const Asset& contract, const ExchangeRateRange& range);
// The template context: the pool's 40 digits, the bounds by kind (time bounds with
// " UTC"), and the paging (an offset always preceded by a limit).
std::map<std::string, TemplateValue> exchange_rate_context(const Asset& contract, const ExchangeRateRange& range);

// One result row of the template: block time, block number and the square-root price.
struct SqrtPriceRow {
  sim::UtcTime timestamp;
  std::uint64_t block_number = 0;
  BigUnsigned sqrt_price_x96;
};
std::expected<SqrtPriceRow, ColumnError> decode_exchange_rate_row(const DbRow& row);

std::expected<ExchangeRateRows, ErrorChain> uniswap_v3_pool_exchange_rate_graphql(const EndpointDescriptor& endpoint,
                                                                                  const Asset& contract,
                                                                                  const ExchangeRateRange& range);
// On connections the caller opened: the pool lookup first (no pool, no series and no
// rate SQL), then the rows in the database's order.
std::expected<ExchangeRateAnswer, ErrorChain> uniswap_v3_pool_exchange_rate_sql(const DbConnections& connections,
                                                                                const Asset& contract,
                                                                                const ExchangeRateRange& range);
std::expected<ExchangeRateAnswer, ErrorChain> uniswap_v3_pool_exchange_rate(const ConnectionDescriptor& descriptor,
                                                                            const Asset& contract,
                                                                            const ExchangeRateRange& range);

}  // namespace kvq::market_data
