/*
 * Fetches blocks between two optional bounds over whichever of two transports the connection
 * descriptor holds. The GraphQL path sends the bounds as query variables and joins the two
 * answered columns into rows; the SQL path fills a template from a context map and maps each
 * streamed row. Both end in the same vector of rows, and a step that fails returns its error at
 * once, with no attempt on the other transport.
 */
#include "kvq/market_data/queries/blocks/blocks_from_interval.hpp"

#include <limits>
#include <utility>

#include "kvq/market_data/rows/column_lengths.hpp"
#include "kvq/market_data/template/bound_query_text.hpp"
#include "kvq/market_data/transport/db_connection.hpp"
#include "kvq/market_data/transport/graphql_exchange.hpp"
#include "kvq/market_data/transport/row_mapping.hpp"
#include "kvq/market_data/transport/sql_request.hpp"

namespace kvq::market_data {

const std::string_view kBlocksFromIntervalQuery = R"(
    query($_blockchain: String!,
          $begin: String,
          $end: String,
          $limit: Number,
          $offset: Number) {
        blocksFromInterval(blockchain: $_blockchain,
                           begin: $begin,
                           end: $end,
                           limit: $limit,
                           offset: $offset) {
            number
            timestamp
        }
    })";

namespace {

constexpr const char* kBlocksSqlTarget = "tessarul_io::block_number::blocks_from_interval";

// An absent bound stays absent rather than becoming an empty text.
std::optional<std::string> optional_bound_text(const std::optional<BlockNumberOrTimestamp>& bound) {
  if (!bound) return std::nullopt;
  return bound_query_text(*bound);
}

// `{side}_block_number` or `{side}_timestamp`, whichever the bound is.
void add_bound(std::map<std::string, TemplateValue>& context, std::string_view side,
               const std::optional<BlockNumberOrTimestamp>& bound) {
  if (!bound) return;
  // The key tells the template which kind of bound it has: block 100 as begin gives
  // begin_block_number = 100, while an instant gives begin_timestamp with its text.
  if (const auto* number = std::get_if<std::uint64_t>(&*bound)) {
    context.emplace(std::string(side) + "_block_number", TemplateValue::of(serial::Value::uint(*number)));
  } else {
    context.emplace(std::string(side) + "_timestamp", TemplateValue::of(serial::Value::text(bound_query_text(*bound))));
  }
}

// The service's numbers are signed; a negative one keeps its bits.
std::expected<BlockInfo, ColumnError> map_block_row(const DbRow& row) {
  // Columns are read by position, so the template's select list must give the number first and the
  // timestamp second.
  auto number = db_row_get<kinds::I64>(row, 0);
  if (!number) return std::unexpected(std::move(number.error()));
  auto timestamp = db_row_get<kinds::UtcDateTime>(row, 1);
  if (!timestamp) return std::unexpected(std::move(timestamp.error()));
  return BlockInfo{static_cast<std::uint64_t>(*number), *timestamp};
}

std::expected<std::vector<BlockInfo>, ErrorChain> blocks_over_graphql(const EndpointDescriptor& endpoint,
                                                                      const BlockInterval& interval) {
  auto answer = run_graphql_query<BlocksFromIntervalData>(endpoint, kBlocksFromIntervalQuery,
                                                          blocks_from_interval_variables(interval));
  if (!answer) return std::unexpected(std::move(answer.error()));
  return pair_block_columns(std::move(answer->data.value));
}

std::expected<std::vector<BlockInfo>, ErrorChain> blocks_over_sql(const DirectConnectionDescriptor& descriptor,
                                                                  const BlockInterval& interval) {
  auto connections = connect_databases(descriptor);
  if (!connections) return std::unexpected(std::move(connections.error()));
  auto request = prepare_sql_request(*connections, kBlocksFromIntervalTemplate, blocks_from_interval_context(interval),
                                     kBlocksSqlTarget, "blocks_from_interval");
  if (!request) return std::unexpected(std::move(request.error()));
  auto stream = fetch_sql_row_stream(*request->connection, request->sql);
  if (!stream) return std::unexpected(std::move(stream.error()));
  // The rows are collected into a vector here, while the connections and the request are still
  // alive.
  return map_sql_rows<BlockInfo>(*stream, map_block_row);
}

}  // namespace

BlocksFromIntervalVariables blocks_from_interval_variables(const BlockInterval& interval) {
  return {"Ethereum", optional_bound_text(interval.begin), optional_bound_text(interval.end), interval.limit,
          interval.offset};
}

std::map<std::string, TemplateValue> blocks_from_interval_context(const BlockInterval& interval) {
  std::map<std::string, TemplateValue> context;
  add_bound(context, "begin", interval.begin);
  add_bound(context, "end", interval.end);
  if (interval.offset) context.emplace("offset", TemplateValue::of(serial::Value::uint(*interval.offset)));
  // StarRocks takes an offset only as part of a limit clause, so an offset alone brings in the
  // limit 4294967295: offset 50 without a limit gives both keys. A limit alone adds no offset.
  if (interval.limit || interval.offset) {
    const std::uint32_t limit = interval.limit.value_or(std::numeric_limits<std::uint32_t>::max());
    context.emplace("limit", TemplateValue::of(serial::Value::uint(limit)));
  }
  return context;
}

std::expected<std::vector<BlockInfo>, ErrorChain> pair_block_columns(GQlBlocksFromInterval columns) {
  // Gives the common length n, so the loop below can index both columns with one counter and not
  // run past a shorter one.
  const auto n = equal_column_length("blocksFromInterval",
                                     {{"number", columns.number.size()}, {"timestamp", columns.timestamp.size()}});
  if (!n) return std::unexpected(std::move(n.error()));
  std::vector<BlockInfo> rows;
  rows.reserve(*n);
  // The conversion to unsigned wraps as in the SQL path: -1 would become 18446744073709551615.
  for (std::size_t i = 0; i < *n; ++i)
    rows.push_back({static_cast<std::uint64_t>(columns.number[i]), columns.timestamp[i].value});
  return rows;
}

std::expected<std::vector<BlockInfo>, ErrorChain> blocks_from_interval(const ConnectionDescriptor& connection,
                                                                       const BlockInterval& interval) {
  if (const auto* endpoint = std::get_if<EndpointDescriptor>(&connection))
    return blocks_over_graphql(*endpoint, interval);
  // Reached only when the descriptor is not an endpoint; std::get throws if it does not hold a
  // direct connection either.
  return blocks_over_sql(std::get<DirectConnectionDescriptor>(connection), interval);
}

}  // namespace kvq::market_data
