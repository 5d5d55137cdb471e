/*
 * Looks up one borrow index record for a market and an event type, at an optional block or
 * instant, over GraphQL or SQL as the descriptor decides. Both paths have the same three outcomes:
 * a record, an empty optional when there is no match, or an error chain. GraphQL answers pass
 * through borrow_index_from_graphql and SQL rows through map_borrow_index_row, so a change to the
 * record has to be made on both sides.
 */
#include "kvq/market_data/queries/compound_v2_borrow_index/borrow_index_query.hpp"
#include "kvq/base/try.hpp"

#include <algorithm>
#include <utility>

#include "kvq/market_data/rows/unsigned_column.hpp"
#include "kvq/market_data/template/bound_query_text.hpp"
#include "kvq/market_data/transport/db_connection.hpp"
#include "kvq/market_data/transport/graphql_exchange.hpp"
#include "kvq/market_data/transport/graphql_variables.hpp"
#include "kvq/market_data/transport/sql_request.hpp"

namespace kvq::market_data {

const std::string_view kBorrowIndexGraphQl = R"(
    query($market: String!,
          $event_type: String!,
          $at: String) {
        compoundV2MarketBorrowIndex(market: $market,
                                    eventType: $event_type,
                                    at: $at) {
            timestamp
            blockNumber
            borrowIndex
        }
    })";

namespace {

using BorrowIndexData = GraphQlData<"compoundV2MarketBorrowIndex", std::optional<GQlCompoundV2MarketBorrowIndex>>;
using Answer = std::expected<std::optional<CompoundV2MarketBorrowIndex>, ErrorChain>;

Answer borrow_index_over_graphql(const Asset& market, std::string_view event_type,
                                 const std::optional<BlockNumberOrTimestamp>& at, const EndpointDescriptor& endpoint) {
  auto answer = run_graphql_query<BorrowIndexData>(
      endpoint, kBorrowIndexGraphQl,
      MarketEventVariables{market.address.to_string(), std::string(event_type), bound_query_text(at)});
  if (!answer) return std::unexpected(std::move(answer.error()));
  const std::optional<GQlCompoundV2MarketBorrowIndex>& twin = answer->data.value;
  // A null root field is a successful answer with no record, so it becomes an empty optional and
  // not an error.
  if (!twin) return std::nullopt;
  auto record = borrow_index_from_graphql(*twin);
  if (!record) return std::unexpected(std::move(record.error()));
  return std::move(*record);
}

Answer borrow_index_over_sql(const Asset& market, std::string_view event_type,
                             const std::optional<BlockNumberOrTimestamp>& at,
                             const DirectConnectionDescriptor& descriptor) {
  auto connections = connect_databases(descriptor);
  if (!connections) return std::unexpected(std::move(connections.error()));
  // Tested after connecting, so a connection failure is reported ahead of a bad event type. Only a
  // name that exactly equals a listed one goes on into the template.
  if (std::ranges::find(kAccrueInterestEventTypes, event_type) == kAccrueInterestEventTypes.end())
    return std::unexpected(
        ErrorChain("Invalid event_type; should one of cErc20_evt_AccrueInterest, cErc20Delegator_evt_AccrueInterest, "
                   "cEther_evt_AccrueInterest"));
  auto context = market_at_variables(market, at);
  // Joins the entries that market_at_variables built; emplace would leave an existing entry of the
  // same key as it was.
  context.emplace("event_type", TemplateValue::of(serial::Value::text(event_type)));
  auto rows = fetch_sql_request_rows(*connections, kBorrowIndexStarRocksSql, std::move(context),
                                     "tessarul_io::compound_v2::compound_v2_market_borrow_index",
                                     "compound_v2_market_borrow_index");
  if (!rows) return std::unexpected(std::move(rows.error()));
  // No row is the SQL counterpart of the null GraphQL answer; when there are several rows, only
  // the first is used.
  if (rows->empty()) return std::nullopt;
  auto record = map_borrow_index_row(rows->front());
  if (!record) return std::unexpected(ErrorChain::of(record.error()));
  return std::move(*record);
}

}  // namespace

std::expected<CompoundV2MarketBorrowIndex, ErrorChain> borrow_index_from_graphql(
    const GQlCompoundV2MarketBorrowIndex& twin) {
  // A block number that does not convert ends the function here with the conversion's error.
  const std::uint64_t block = KVQ_TRY(to_unsigned<std::uint64_t>(twin.block_number));
  // The index arrives as text and is parsed into a BigInt, so that it need not fit a 64-bit
  // integer.
  auto index = BigInt::parse(twin.borrow_index);
  if (!index) return std::unexpected(ErrorChain(std::move(index.error())));
  return CompoundV2MarketBorrowIndex{twin.timestamp.value, block, std::move(*index)};
}

Answer compound_v2_market_borrow_index(const Asset& market, std::string_view event_type,
                                       const std::optional<BlockNumberOrTimestamp>& at,
                                       const ConnectionDescriptor& descriptor) {
  if (const auto* endpoint = std::get_if<EndpointDescriptor>(&descriptor))
    return borrow_index_over_graphql(market, event_type, at, *endpoint);
  return borrow_index_over_sql(market, event_type, at, std::get<DirectConnectionDescriptor>(descriptor));
}

}  // namespace kvq::market_data
