/*
 * Fetches a pool's liquidity positions at one block or time, from GraphQL or from StarRocks as the
 * descriptor says. The GraphQL path receives columns and zips them into rows after checking their
 * lengths; the database path picks a block or a time bound for the template and maps the streamed
 * rows by column position. Both yield the same row type, and one bad value fails the whole call in
 * the GraphQL path.
 */
#include "kvq/market_data/queries/uniswap_v3_liquidity_positions/liquidity_positions_query.hpp"

#include <fmt/format.h>

#include <utility>

#include "kvq/base/try.hpp"
#include "kvq/market_data/rows/column_lengths.hpp"
#include "kvq/market_data/rows/decimal38_column.hpp"
#include "kvq/market_data/rows/prefixed_address.hpp"
#include "kvq/market_data/rows/unsigned_column.hpp"
#include "kvq/market_data/template/bound_query_text.hpp"
#include "kvq/market_data/transport/db_connection.hpp"
#include "kvq/market_data/transport/graphql_exchange.hpp"
#include "kvq/market_data/transport/row_mapping.hpp"
#include "kvq/market_data/transport/sql_request.hpp"

namespace kvq::market_data {

// The bound is a required String here, whether it is a block number or a time, so it is sent as
// text in both cases. The selected names must match the keys of the column-wise answer.
const std::string_view kLiquidityPositionsGraphQl = R"(
    query($contract: String!,
          $at: String!) {
        uniswapV3PoolLiquidityPositions(contractAddress: $contract,
                                        at: $at) {
            tokenId
            owner
            tickLower
            tickUpper
            lpAmount
            initialTimestamp
            latestTimestamp
            nbEvent
        }
    })";

namespace {

using PositionsData = GraphQlData<"uniswapV3PoolLiquidityPositions", GQlUniswapV3PoolLiquidityPositions>;

constexpr std::string_view kPositionsTarget = "tessarul_io::uniswap_v3::uniswap_v3_pool_liquidity_positions";

// The liquidity's integer digits at `scaling` decimal places; a scaling that puts
// the value out of every decimal's range is an error of its column.
std::expected<BigDecimal, ColumnError> scaled_liquidity(BigDecimal liquidity, std::int64_t scaling) {
  // Only the scale changes, not the digits: 1234567 with a scaling of 6 now reads as 1.234567.
  // This holds for an integer input, so the caller must not pass an amount that already has
  // decimal places.
  liquidity.scale = scaling;
  // The scaling is any 64-bit number the database returned, so it is checked before the value is
  // used further. The error names column 0, where the scaling was read, and not the liquidity's
  // column.
  if (!liquidity.exponent_in_range())
    return std::unexpected(
        ColumnError{ColumnError::Cause::Decode, 0, 0, fmt::format("{} decimal places are out of range", scaling)});
  return liquidity;
}

}  // namespace

ContractAtRequiredVariables liquidity_positions_variables(const Asset& contract, const BlockNumberOrTimestamp& at) {
  return {contract.address.to_string(), bound_query_text(at)};
}

std::expected<LiquidityPositions, ErrorChain> positions_from_twin(GQlUniswapV3PoolLiquidityPositions twin,
                                                                  const serial::Secrets& credentials) {
  auto& t = twin;
  // Success means all eight columns have length n, so the loop can index each of them without
  // further checks.
  const std::size_t n =
      KVQ_TRY(equal_column_length("uniswapV3PoolLiquidityPositions", {{"tokenId", t.token_id.size()},
                                                                      {"owner", t.owner.size()},
                                                                      {"tickLower", t.tick_lower.size()},
                                                                      {"tickUpper", t.tick_upper.size()},
                                                                      {"lpAmount", t.lp_amount.size()},
                                                                      {"initialTimestamp", t.initial_timestamp.size()},
                                                                      {"latestTimestamp", t.latest_timestamp.size()},
                                                                      {"nbEvent", t.nb_event.size()}}));
  LiquidityPositions rows;
  rows.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    UniswapV3PoolTokenidsRowData r;
    // A null token id leaves the row's optional empty; a value is converted only when present, and
    // a negative one fails the call.
    if (t.token_id[i]) r.token_id = KVQ_TRY(to_unsigned<std::uint64_t>(*t.token_id[i]));
    auto owner = parse_prefixed_address(t.owner[i]);
    // The parser's error is wrapped in an ErrorChain by hand, as is the amount's below.
    if (!owner) return std::unexpected(ErrorChain(std::move(owner.error())));
    r.owner = *owner;
    r.tick_lower = t.tick_lower[i];
    r.tick_upper = t.tick_upper[i];
    auto amount = BigDecimal::parse(t.lp_amount[i], credentials);
    if (!amount) return std::unexpected(ErrorChain(std::move(amount.error())));
    r.lp_amount = std::move(*amount);
    r.initial_timestamp = t.initial_timestamp[i].value;
    r.latest_timestamp = t.latest_timestamp[i].value;
    r.nb_event = t.nb_event[i];
    rows.push_back(std::move(r));
  }
  return rows;
}

std::expected<UniswapV3PoolTokenidsRowData, ColumnError> map_liquidity_position_row(const DbRow& row) {
  UniswapV3PoolTokenidsRowData r;
  // The scaling is repeated in each row and is read first, because column 5 cannot be interpreted
  // without it.
  const std::int64_t scaling = KVQ_TRY(db_row_get<kinds::I64>(row, 0));
  const auto token_id = KVQ_TRY(db_row_get<kinds::OptionalI64>(row, 1));
  if (token_id) {
    // The sign is checked before the cast, which would otherwise turn −1 into
    // 18446744073709551615.
    if (*token_id < 0)
      return std::unexpected(ColumnError{ColumnError::Cause::Decode, 1, row.values.size(),
                                         "out of range integral type conversion attempted"});
    r.token_id = static_cast<std::uint64_t>(*token_id);
  }
  // The cursor starts at column 2 and serves the owner alone; the columns after it are read by
  // fixed index, so inserting a column in the statement means renumbering them.
  DbRowCursor cursor{row, 2};
  r.owner = KVQ_TRY(read_next_column(cursor));
  r.tick_lower = KVQ_TRY(db_row_get<kinds::I32>(row, 3));
  r.tick_upper = KVQ_TRY(db_row_get<kinds::I32>(row, 4));
  // The inner step reads the integer liquidity and the outer one applies the scaling; either can
  // fail with its own column error.
  r.lp_amount = KVQ_TRY(scaled_liquidity(KVQ_TRY(decimal38_integer_column(row, 5)), scaling));
  r.initial_timestamp = KVQ_TRY(db_row_get<kinds::UtcDateTime>(row, 6));
  r.latest_timestamp = KVQ_TRY(db_row_get<kinds::UtcDateTime>(row, 7));
  r.nb_event = KVQ_TRY(db_row_get<kinds::I32>(row, 8));
  return r;
}

std::expected<LiquidityPositions, ErrorChain> uniswap_v3_pool_liquidity_positions(
    const ConnectionDescriptor& descriptor, const Asset& contract, const BlockNumberOrTimestamp& at) {
  if (const auto* endpoint = std::get_if<EndpointDescriptor>(&descriptor)) {
    auto answer = KVQ_TRY(run_graphql_query<PositionsData>(*endpoint, kLiquidityPositionsGraphQl,
                                                           liquidity_positions_variables(contract, at)));
    // Moving the data out leaves the answer's credentials untouched, so they are still there for
    // masking a refused amount.
    return positions_from_twin(std::move(answer.data.value), answer.credentials);
  }
  const auto connections = KVQ_TRY(connect_databases(std::get<DirectConnectionDescriptor>(descriptor)));
  std::map<std::string, TemplateValue> context;
  // The template takes the address without its "0x", hence the cut of two characters.
  context.emplace("contract_address", TemplateValue::of(serial::Value::text(contract.address.to_string().substr(2))));
  // Exactly one of block_number and timestamp enters the context, and the block goes in as a
  // number while the time goes in as text.
  if (const auto* block = std::get_if<std::uint64_t>(&at))
    context.emplace("block_number", TemplateValue::of(serial::Value::uint(*block)));
  else
    context.emplace("timestamp", TemplateValue::of(serial::Value::text(bound_query_text(at))));
  const auto request = KVQ_TRY(prepare_sql_request(connections, kLiquidityPositionsStarRocksSql, std::move(context),
                                                   kPositionsTarget, "uniswap_v3_pool_liquidity_positions"));
  // The stream is declared after the connections and is therefore destroyed before them, an order
  // worth keeping as it reads through one of them.
  auto stream = KVQ_TRY(fetch_sql_row_stream(*request.connection, request.sql));
  return map_sql_rows<UniswapV3PoolTokenidsRowData>(stream, map_liquidity_position_row, ItemErrors::Plain);
}

}  // namespace kvq::market_data
