/*
 * Fetches Compound v2 market calls as rows from one of two sources, picked by the kind of
 * connection descriptor. The GraphQL path sends one query, gets the answer as parallel columns and
 * zips them into rows. The SQL path connects, prepares the statement template, settles the market
 * addresses, fills in the template's variables, shows the statement and then streams the rows
 * through map_market_call_row. Both paths give up at the first error and return no partial result.
 */
#include "kvq/market_data/queries/compound_v2_market_calls/market_calls_query.hpp"
#include "kvq/base/try.hpp"

#include <utility>

#include "kvq/log/log.hpp"
#include "kvq/log/writer.hpp"
#include "kvq/market_data/queries/blocks/blocks_from_interval.hpp"
#include "kvq/market_data/queries/compound_v2_market_calls/market_call_row_decoding.hpp"
#include "kvq/market_data/queries/compound_v2_market_list/market_list_query.hpp"
#include "kvq/market_data/rows/column_lengths.hpp"
#include "kvq/market_data/rows/prefixed_address.hpp"
#include "kvq/market_data/rows/u256_text.hpp"
#include "kvq/market_data/rows/unsigned_column.hpp"
#include "kvq/market_data/template/bound_query_text.hpp"
#include "kvq/market_data/transport/graphql_exchange.hpp"
#include "kvq/market_data/transport/graphql_variables.hpp"

namespace kvq::market_data {

// The selected field names must match the keys in the twin's Description, by which the answer's
// columns are read. $markets and $begin are required, the other variables are nullable.
const std::string_view kMarketCallsGraphQl = R"(
    query($markets: [String!]!,
          $begin: String!,
          $end: String,
          $limit: Number,
          $offset: Number) {
        compoundV2MarketCalls(markets: $markets,
                              begin: $begin,
                              end: $end,
                              limit: $limit,
                              offset: $offset) {
            callName
            timestamp
            blockNumber
            traceIndex
            from
            marketAddress
            data
            value
        }
    })";

namespace {

using MarketCallsData = GraphQlData<"compoundV2MarketCalls", GQlCompoundV2MarketCallsTimeseries>;
using Rows = std::expected<CompoundV2MarketCalls, ErrorChain>;

constexpr std::string_view kMarketCallsSqlTarget = "tessarul_io::compound_v2::compound_v2_market_calls";

serial::Value texts(const std::vector<std::string>& items) {
  serial::Value list = serial::Value::array();
  for (const auto& item : items) list.push(serial::Value::text(item));
  return list;
}

std::vector<std::string> market_texts(std::span<const Asset> markets) {
  std::vector<std::string> out;
  out.reserve(markets.size());
  for (const Asset& m : markets) out.push_back(m.address.to_string());
  return out;
}

// Every market of the market-list statement, in its order (by address).
std::expected<std::vector<std::string>, ErrorChain> all_market_texts(const DbConnections& connections) {
  // Runs a statement of its own on the caller's open connections; market_calls_over_sql comes here
  // only when it was given no markets.
  auto list = compound_v2_market_list_sql(connections);
  if (!list) return std::unexpected(std::move(list.error()));
  std::vector<std::string> out;
  out.reserve(list->size());
  for (const auto& row : *list) out.push_back(row.market_address.to_string());
  return out;
}

// The statement is shown on standard output whatever the log settings: one write to
// the descriptor, never through a buffered stream another thread may hold.
void show_request(const std::string& text) {
  // The log event depends on the debug level, the write to descriptor 1 does not. The write's
  // result is dropped, so an error reported there does not fail the query.
  if (log::enabled(log::Level::debug, kMarketCallsSqlTarget))
    log::event(log::Level::debug, kMarketCallsSqlTarget, text);
  (void)log::FdWriter(1).write(text + "\n");
}

Rows market_calls_over_graphql(std::span<const Asset> markets, const BlockNumberOrTimestamp& begin,
                               const std::optional<BlockNumberOrTimestamp>& end, std::optional<std::uint32_t> limit,
                               std::optional<std::uint32_t> offset, const EndpointDescriptor& endpoint) {
  // An empty market span goes out as an empty list here; the expansion to every listed market is
  // done only on the SQL path.
  auto answer = run_graphql_query<MarketCallsData>(
      endpoint, kMarketCallsGraphQl,
      MarketsSeriesVariables{market_texts(markets), bound_query_text(begin), bound_query_text(end), limit, offset});
  if (!answer) return std::unexpected(std::move(answer.error()));
  return market_call_rows_from_graphql(std::move(answer->data.value));
}

Rows market_calls_over_sql(std::span<const Asset> markets, const BlockNumberOrTimestamp& begin,
                           const std::optional<BlockNumberOrTimestamp>& end, std::optional<std::uint32_t> limit,
                           std::optional<std::uint32_t> offset, const DirectConnectionDescriptor& descriptor) {
  auto connections = connect_databases(descriptor);
  if (!connections) return std::unexpected(std::move(connections.error()));
  // Prepared before the addresses are looked up, so a template failure returns without running the
  // market-list statement. The result also carries the connection used for the fetch below.
  auto prepared = run_starrocks_template(*connections, kMarketCallsStarRocksSql);
  if (!prepared) return std::unexpected(std::move(prepared.error()));
  auto addresses = markets.empty() ? all_market_texts(*connections) : market_texts(markets);
  if (!addresses) return std::unexpected(std::move(addresses.error()));

  // The chain is fixed to Ethereum. The interval's variables come first, and the two lists are
  // then added, replacing an entry of the same name if there is one.
  auto context = blocks_from_interval_context(BlockInterval{Blockchain::Ethereum, begin, end, limit, offset});
  context.insert_or_assign("markets", TemplateValue::of(texts(*addresses)));
  context.insert_or_assign("function_selection",
                           TemplateValue::of(texts({kMarketCallSelectors.begin(), kMarketCallSelectors.end()})));
  auto sql = render_sql_template(*prepared, std::move(context));
  if (!sql) return std::unexpected(std::move(sql.error()));
  // Shown before the fetch, so the statement is visible even when running it fails.
  show_request("compound_v2_market_calls request =\n" + sql->statement + "\n");

  auto stream = fetch_sql_row_stream(*prepared->connection, *sql);
  if (!stream) return std::unexpected(std::move(stream.error()));
  CompoundV2MarketCalls rows;
  // The item has two layers: an empty one ends the stream, while one holding an error is a failed
  // row and ends the query, dropping the rows gathered so far.
  while (auto item = stream->next()) {
    if (!*item) return std::unexpected(std::move(item->error()));
    auto row = map_market_call_row(**item);
    if (!row) return std::unexpected(ErrorChain(std::move(row.error())));
    rows.push_back(std::move(*row));
  }
  return rows;
}

}  // namespace

Rows market_call_rows_from_graphql(GQlCompoundV2MarketCallsTimeseries twin) {
  // One shared length is what makes index i valid in all eight columns below. With 3 call names
  // and 2 timestamps, the answer is refused before a row is built.
  auto length = equal_column_length("compoundV2MarketCalls", {{"callName", twin.call_name.size()},
                                                              {"timestamp", twin.timestamp.size()},
                                                              {"blockNumber", twin.block_number.size()},
                                                              {"traceIndex", twin.trace_index.size()},
                                                              {"from", twin.from.size()},
                                                              {"marketAddress", twin.market_address.size()},
                                                              {"data", twin.data.size()},
                                                              {"value", twin.value.size()}});
  if (!length) return std::unexpected(std::move(length.error()));
  CompoundV2MarketCalls rows;
  rows.reserve(*length);
  for (std::size_t i = 0; i < *length; ++i) {
    auto from = prefixed_address(twin.from[i]);
    if (!from) return std::unexpected(std::move(from.error()));
    auto market = prefixed_address(twin.market_address[i]);
    if (!market) return std::unexpected(std::move(market.error()));
    // A null value stays empty, but text that cannot be parsed fails the whole answer, unlike the
    // SQL path, where call_value turns it into no value.
    auto value = parse_u256_decimal_text(twin.value[i]);
    if (!value) return std::unexpected(ErrorChain(std::move(value.error())));
    // KVQ_TRY returns from the function on error, so a block number such as -1 is refused instead
    // of wrapping to a huge unsigned one.
    const std::uint64_t block = KVQ_TRY(to_unsigned<std::uint64_t>(twin.block_number[i]));
    // Filled by position, so the order must follow the struct's members. Strings and JSON are
    // moved out of the twin, which this function owns by value.
    rows.push_back({std::move(twin.call_name[i]), twin.timestamp[i].value, block, twin.trace_index[i], *from, *market,
                    std::move(twin.data[i].value), *value});
  }
  return rows;
}

Rows compound_v2_market_calls(std::span<const Asset> markets, const BlockNumberOrTimestamp& begin,
                              const std::optional<BlockNumberOrTimestamp>& end, std::optional<std::uint32_t> limit,
                              std::optional<std::uint32_t> offset, const ConnectionDescriptor& descriptor) {
  if (const auto* endpoint = std::get_if<EndpointDescriptor>(&descriptor))
    return market_calls_over_graphql(markets, begin, end, limit, offset, *endpoint);
  // With the endpoint kind ruled out, the direct kind must be the one held; std::get throws on any
  // other.
  return market_calls_over_sql(markets, begin, end, limit, offset, std::get<DirectConnectionDescriptor>(descriptor));
}

}  // namespace kvq::market_data
