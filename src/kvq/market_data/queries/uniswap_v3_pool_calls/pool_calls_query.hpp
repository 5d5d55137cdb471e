#pragma once
// The pool-calls query: every mint, burn, swap and collect made to one Uniswap v3 pool
// between two bounds, with optional paging; from the GraphQL service (`proxy`) or
// from the StarRocks call traces decoded with the pool ABI (`connection`), never
// falling back from one to the other.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kvq/base/error_chain.hpp"
#include "kvq/market_data/basics/query_arguments.hpp"
#include "kvq/market_data/pool_abi/abi_entries.hpp"
#include "kvq/market_data/queries/uniswap_v3_pool_calls/pool_calls_row.hpp"
#include "kvq/market_data/queries/uniswap_v3_pool_calls/pool_calls_twin.hpp"
#include "kvq/market_data/queries/uniswap_v3_pool_calls/pool_raw_call_row.hpp"
#include "kvq/market_data/template/template_value.hpp"
#include "kvq/market_data/transport/connection_descriptor.hpp"
#include "kvq/market_data/transport/db_connection.hpp"
#include "kvq/market_data/transport/graphql_variables.hpp"
#include "kvq/market_data/transport/sql_query.hpp"

namespace kvq::market_data {

using PoolCalls = std::vector<UniswapV3PoolCallsRowData>;

// The pool-call arguments after the configuration, in their fixed order.
struct PoolCallsArgs {
  Asset contract;
  BlockNumberOrTimestamp begin;
  std::optional<BlockNumberOrTimestamp> end;
  std::optional<std::uint32_t> limit;
  std::optional<std::uint32_t> offset;
};

extern const std::string_view kPoolCallsGraphQl;       // 499 bytes
extern const std::string_view kPoolCallsStarRocksSql;  // pool_calls_starrocks.sql, 5,259 bytes

// The GraphQL variables: all five always, bounds as texts, absent ones null.
ContractSeriesVariables pool_calls_variables(const PoolCallsArgs& args);

// The template's variables: `contract_address` (40 digits), `function_selection`
// (upper-case selectors), `begin_`/`end_block_number` or `begin_`/`end_timestamp`,
// `limit` and `offset` (with an offset, `limit` is always set: 4294967295 when absent).
std::map<std::string, TemplateValue> pool_calls_sql_context(const PoolCallsArgs& args,
                                                            const std::vector<Selector>& selectors);

// Row i from element i of every column; columns of unequal length are refused
// ("uniswapV3PoolCalls columns of unequal length: timestamp 3, …"), a `from` that is
// not "0x" and 40 digits fails with the address parser's text, and a negative
// `blockNumber` with "out of range integral type conversion attempted".
std::expected<PoolCalls, ErrorChain> gql_pool_calls_to_rows(GQlUniswapV3PoolCallsTimeseries twin);

// The raw rows of the rendered statement, one at a time; a database failure or a
// column-decode error arrives as an item and ends the query.
class PoolRawCallStream {
 public:
  explicit PoolRawCallStream(SqlRowStream rows) : rows_(std::move(rows)) {}
  std::optional<std::expected<UniswapV3PoolRawCall, ErrorChain>> next();

 private:
  SqlRowStream rows_;
};

std::expected<PoolRawCallStream, ErrorChain> uniswap_v3_pool_raw_calls(const DbConnections& connections,
                                                                       const PoolCallsArgs& args);
// Every raw row read and decoded with the pool ABI, in the stream's order: "Mint",
// "Burn", "Swap" or "Collect" and the decoded arguments; the first failure (a database
// or column error, a call the decoder refuses, a negative block number or
// transaction index: "out of range integral type conversion attempted") ends it.
std::expected<PoolCalls, ErrorChain> decode_pool_raw_calls(PoolRawCallStream& stream);
std::expected<PoolCalls, ErrorChain> uniswap_v3_pool_calls_sql(const DbConnections& connections,
                                                               const PoolCallsArgs& args);
std::expected<PoolCalls, ErrorChain> uniswap_v3_pool_calls_graphql(const EndpointDescriptor& endpoint,
                                                                   const PoolCallsArgs& args);
std::expected<PoolCalls, ErrorChain> uniswap_v3_pool_calls(const ConnectionDescriptor& descriptor,
                                                           const PoolCallsArgs& args);

}  // namespace kvq::market_data
