/*
 * Fetches the globals series over whichever transport the descriptor selects and returns it as a
 * vector of rows. The GraphQL path receives three parallel lists, checks that their lengths agree
 * and zips them into rows, parsing the decimal texts on the way. The SQL path connects, fills the
 * StarRocks template with the bounds, opens a row stream and maps each row with map_globals_row.
 * On either path the first failure is returned as an ErrorChain and no partial series comes back.
 */
#include "kvq/market_data/queries/compound_v2_globals/globals_query.hpp"

#include <utility>

#include "kvq/market_data/rows/column_lengths.hpp"
#include "kvq/market_data/template/bound_query_text.hpp"
#include "kvq/market_data/transport/db_connection.hpp"
#include "kvq/market_data/transport/graphql_exchange.hpp"
#include "kvq/market_data/transport/graphql_variables.hpp"
#include "kvq/market_data/transport/row_mapping.hpp"
#include "kvq/market_data/transport/sql_request.hpp"

namespace kvq::market_data {

// The selected fields must keep the key names that the twin's serial description declares, since
// the answer is decoded into that twin.
const std::string_view kGlobalsGraphQl = R"(
    query($begin: String,
          $end: String) {
        compoundV2Globals(begin: $begin,
                          end: $end) {
            timestamp
            closeFactor
            liquidationIncentive
        }
    })";

namespace {

using GlobalsData = GraphQlData<"compoundV2Globals", GQlCompoundV2GlobalsTimeseries>;

// Moves a parse failure into an ErrorChain, the error type the callers return; the credentials are
// handed to the parser for masking in its message.
std::expected<BigDecimal, ErrorChain> decimal(std::string_view text, const serial::Secrets& credentials) {
  auto d = BigDecimal::parse(text, credentials);
  if (!d) return std::unexpected(ErrorChain(std::move(d.error())));
  return std::move(*d);
}

std::expected<CompoundV2Globals, ErrorChain> globals_over_graphql(const std::optional<BlockNumberOrTimestamp>& begin,
                                                                  const std::optional<BlockNumberOrTimestamp>& end,
                                                                  const EndpointDescriptor& endpoint) {
  // The begin bound comes first and the end bound second; swapping them would reverse the
  // interval.
  auto answer = run_graphql_query<GlobalsData>(endpoint, kGlobalsGraphQl,
                                               IntervalVariables{bound_query_text(begin), bound_query_text(end)});
  if (!answer) return std::unexpected(std::move(answer.error()));
  // The credentials come back with the answer and are passed on, because a decimal refused after
  // the exchange may still be quoted in an error.
  return globals_rows_from_graphql(std::move(answer->data.value), answer->credentials);
}

// Each stage needs the result of the one before it: connections, then the prepared request, then
// the stream on the connection that request chose.
std::expected<CompoundV2Globals, ErrorChain> globals_over_sql(const std::optional<BlockNumberOrTimestamp>& begin,
                                                              const std::optional<BlockNumberOrTimestamp>& end,
                                                              const DirectConnectionDescriptor& descriptor) {
  auto connections = connect_databases(descriptor);
  if (!connections) return std::unexpected(std::move(connections.error()));
  std::map<std::string, TemplateValue> context;
  // Each bound is given with two template names, one for a block number and one for a time. They
  // must match the names the SQL template uses.
  add_bound_variable(context, begin, "begin_block", "begin");
  add_bound_variable(context, end, "end_block", "end");
  auto request = prepare_sql_request(*connections, kGlobalsStarRocksSql, std::move(context),
                                     "tessarul_io::compound_v2::compound_v2_globals", "compound_v2_globals");
  if (!request) return std::unexpected(std::move(request.error()));
  auto stream = fetch_sql_row_stream(*request->connection, request->sql);
  if (!stream) return std::unexpected(std::move(stream.error()));
  return map_sql_rows<CompoundV2GlobalsRowData>(*stream, map_globals_row, ItemErrors::Plain);
}

}  // namespace

std::expected<CompoundV2Globals, ErrorChain> globals_rows_from_graphql(GQlCompoundV2GlobalsTimeseries twin,
                                                                       const serial::Secrets& credentials) {
  // The loop below indexes all three lists with this one length, so it must be settled first:
  // three timestamps with two close factors end here instead of reading past the shorter list.
  auto length = equal_column_length("compoundV2Globals", {{"timestamp", twin.timestamp.size()},
                                                          {"closeFactor", twin.close_factor.size()},
                                                          {"liquidationIncentive", twin.liquidation_incentive.size()}});
  if (!length) return std::unexpected(std::move(length.error()));
  CompoundV2Globals rows;
  rows.reserve(*length);
  // Item i of each list belongs to the same point in time. A decimal refused at any i drops the
  // rows already built.
  for (std::size_t i = 0; i < *length; ++i) {
    auto close_factor = decimal(twin.close_factor[i], credentials);
    if (!close_factor) return std::unexpected(std::move(close_factor.error()));
    auto liquidation_incentive = decimal(twin.liquidation_incentive[i], credentials);
    if (!liquidation_incentive) return std::unexpected(std::move(liquidation_incentive.error()));
    rows.push_back({twin.timestamp[i].value, std::move(*close_factor), std::move(*liquidation_incentive)});
  }
  return rows;
}

std::expected<CompoundV2Globals, ErrorChain> compound_v2_globals(const std::optional<BlockNumberOrTimestamp>& begin,
                                                                 const std::optional<BlockNumberOrTimestamp>& end,
                                                                 const ConnectionDescriptor& descriptor) {
  if (const auto* endpoint = std::get_if<EndpointDescriptor>(&descriptor))
    return globals_over_graphql(begin, end, *endpoint);
  // Reached only when the descriptor holds no endpoint. std::get throws if it holds something
  // other than a direct connection, so a new alternative needs its own branch above.
  return globals_over_sql(begin, end, std::get<DirectConnectionDescriptor>(descriptor));
}

}  // namespace kvq::market_data
