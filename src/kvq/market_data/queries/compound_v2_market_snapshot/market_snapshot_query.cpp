/*
 * Fetches the state of one Compound v2 market at an optional bound. The descriptor picks the
 * source: the GraphQL path asks for one nullable record and converts it field by field, the SQL
 * path runs a template and accepts zero or one row. Both report an error, an empty optional or a
 * snapshot, so a caller must check for the error before looking at the optional. Decimal
 * quantities arrive as text over GraphQL and are parsed here in a fixed order, which decides the
 * error reported when several are bad.
 */
#include "kvq/market_data/queries/compound_v2_market_snapshot/market_snapshot_query.hpp"
#include "kvq/base/try.hpp"

#include <utility>

#include "kvq/market_data/rows/unsigned_column.hpp"
#include "kvq/market_data/template/bound_query_text.hpp"
#include "kvq/market_data/transport/db_connection.hpp"
#include "kvq/market_data/transport/graphql_exchange.hpp"
#include "kvq/market_data/transport/graphql_variables.hpp"
#include "kvq/market_data/transport/sql_request.hpp"

namespace kvq::market_data {

// $at is nullable, while the market and the bound flag are required. The argument and field names
// are camelCase and the variables snake_case; both spellings are part of the exchange with the
// service.
const std::string_view kMarketSnapshotGraphQl = R"(
    query($market: String!,
          $exclusive_upper_bound: Boolean!,
          $at: String) {
        compoundV2MarketSnapshot(market: $market,
                                 exclusiveUpperBound: $exclusive_upper_bound,
                                 at: $at) {
            timestamp
            eventBlockNumber
            eventIndex
            underlyingDecimals
            underlyingPriceEth
            underlyingPriceUsd
            cash
            exchangeRate
            collateralFactor
            reserveFactor
            reserves
            totalSupply
            borrowRate
            totalBorrow
            supplyRate
            utilization
            multiplier
            baseRate
            multiplierPerBlock
            jumpMultiplierPerBlock
            blocksPerYear
            kink
            baseRatePerBlock
        }
    })";

namespace {

using MarketSnapshotData = GraphQlData<"compoundV2MarketSnapshot", std::optional<GQlCompoundV2MarketSnapshot>>;
using SnapshotAnswer = std::expected<std::optional<CompoundV2MarketSnapshot>, ErrorChain>;

// Wraps the parser's error in an ErrorChain, so that both overloads and their callers share one
// error type. The credentials are only handed through to the parser.
std::expected<BigDecimal, ErrorChain> decimal_text(const std::string& text, const serial::Secrets& credentials) {
  auto d = BigDecimal::parse(text, credentials);
  if (!d) return std::unexpected(ErrorChain(std::move(d.error())));
  return std::move(*d);
}

std::expected<std::optional<BigDecimal>, ErrorChain> decimal_text(const std::optional<std::string>& text,
                                                                  const serial::Secrets& credentials) {
  // Absent text is a valid absent number and not an error. For present text, such as "1.5", the
  // call below picks the overload for plain strings, and its result is widened to an optional.
  if (!text) return std::nullopt;
  return decimal_text(*text, credentials);
}

SnapshotAnswer snapshot_over_graphql(const Asset& market, bool exclusive_upper_bound,
                                     const std::optional<BlockNumberOrTimestamp>& at,
                                     const EndpointDescriptor& endpoint) {
  auto answer = run_graphql_query<MarketSnapshotData>(
      endpoint, kMarketSnapshotGraphQl,
      MarketSnapshotVariables{market.address.to_string(), exclusive_upper_bound, bound_query_text(at)});
  if (!answer) return std::unexpected(std::move(answer.error()));
  // A null record is a successful answer without a snapshot, kept apart from the error above. The
  // test must come before the record is dereferenced.
  if (!answer->data.value) return std::nullopt;
  // Only the record is moved out of the answer; its credentials stay in place and are lent to the
  // conversion by reference.
  auto record = market_snapshot_from_graphql(std::move(*answer->data.value), answer->credentials);
  if (!record) return std::unexpected(std::move(record.error()));
  return std::move(*record);
}

SnapshotAnswer snapshot_over_sql(const Asset& market, bool exclusive_upper_bound,
                                 const std::optional<BlockNumberOrTimestamp>& at,
                                 const DirectConnectionDescriptor& descriptor) {
  auto connections = connect_databases(descriptor);
  if (!connections) return std::unexpected(std::move(connections.error()));
  auto context = market_at_variables(market, at);
  // emplace leaves an entry of the same name untouched, so the flag takes effect only as long as
  // market_at_variables does not set this name itself.
  context.emplace("is_exclusive_upper_bound", TemplateValue::of(serial::Value::boolean(exclusive_upper_bound)));
  // The label is the one the statement has always been traced under.
  auto rows = fetch_sql_request_rows(*connections, kMarketSnapshotStarRocksSql, std::move(context),
                                     "tessarul_io::compound_v2::compound_v2_market_snapshot", "{{closure}}");
  if (!rows) return std::unexpected(std::move(rows.error()));
  // The empty case is tested first since front() needs at least one row. 0 rows give no snapshot,
  // 1 is mapped, and 2 or more are refused rather than one of them being picked.
  if (rows->empty()) return std::nullopt;
  if (rows->size() > 1) return std::unexpected(ErrorChain("DB inconsistency: should not return more than one row"));
  auto record = map_market_snapshot_row(rows->front());
  if (!record) return std::unexpected(ErrorChain::of(record.error()));
  return std::move(*record);
}

}  // namespace

// Builds the snapshot from a record it owns by value. Each decimal goes through the same three
// steps: parse, return on error, move into the result. A new decimal field needs all three,
// because dereferencing a failed std::expected is undefined behaviour.
std::expected<CompoundV2MarketSnapshot, ErrorChain> market_snapshot_from_graphql(GQlCompoundV2MarketSnapshot twin,
                                                                                 const serial::Secrets& credentials) {
  // Generic so that one name serves required and nullable fields: the type of the twin's member
  // selects the decimal_text overload. The credentials are held by reference, which is enough as
  // the lambda does not leave this call.
  const auto decimal = [&credentials](const auto& text) { return decimal_text(text, credentials); };
  // Converted before the decimals are parsed, so a negative block number returns first even if a
  // decimal is bad too.
  const std::uint64_t event_block = KVQ_TRY(to_unsigned<std::uint64_t>(twin.event_block_number));
  CompoundV2MarketSnapshot r;
  r.timestamp = twin.timestamp.value;
  r.event_block_number = event_block;
  r.event_index = twin.event_index;
  // Copied as it comes; no amount is scaled by it here.
  r.underlying_decimals = twin.underlying_decimals;
  // Parsing stops at the first failure: with both the ETH and the USD price unreadable, only the
  // ETH error is returned.
  auto underlying_price_eth = decimal(twin.underlying_price_eth);
  if (!underlying_price_eth) return std::unexpected(std::move(underlying_price_eth.error()));
  r.underlying_price_eth = std::move(*underlying_price_eth);
  auto underlying_price_usd = decimal(twin.underlying_price_usd);
  if (!underlying_price_usd) return std::unexpected(std::move(underlying_price_usd.error()));
  r.underlying_price_usd = std::move(*underlying_price_usd);
  auto cash = decimal(twin.cash);
  if (!cash) return std::unexpected(std::move(cash.error()));
  r.cash = std::move(*cash);
  auto exchange_rate = decimal(twin.exchange_rate);
  if (!exchange_rate) return std::unexpected(std::move(exchange_rate.error()));
  r.exchange_rate = std::move(*exchange_rate);
  auto collateral_factor = decimal(twin.collateral_factor);
  if (!collateral_factor) return std::unexpected(std::move(collateral_factor.error()));
  r.collateral_factor = std::move(*collateral_factor);
  auto reserve_factor = decimal(twin.reserve_factor);
  if (!reserve_factor) return std::unexpected(std::move(reserve_factor.error()));
  r.reserve_factor = std::move(*reserve_factor);
  auto reserves = decimal(twin.reserves);
  if (!reserves) return std::unexpected(std::move(reserves.error()));
  r.reserves = std::move(*reserves);
  auto total_supply = decimal(twin.total_supply);
  if (!total_supply) return std::unexpected(std::move(total_supply.error()));
  r.total_supply = std::move(*total_supply);
  auto borrow_rate = decimal(twin.borrow_rate);
  if (!borrow_rate) return std::unexpected(std::move(borrow_rate.error()));
  r.borrow_rate = std::move(*borrow_rate);
  auto total_borrow = decimal(twin.total_borrow);
  if (!total_borrow) return std::unexpected(std::move(total_borrow.error()));
  r.total_borrow = std::move(*total_borrow);
  auto supply_rate = decimal(twin.supply_rate);
  if (!supply_rate) return std::unexpected(std::move(supply_rate.error()));
  r.supply_rate = std::move(*supply_rate);
  auto utilization = decimal(twin.utilization);
  if (!utilization) return std::unexpected(std::move(utilization.error()));
  r.utilization = std::move(*utilization);
  auto multiplier = decimal(twin.multiplier);
  if (!multiplier) return std::unexpected(std::move(multiplier.error()));
  r.multiplier = std::move(*multiplier);
  auto base_rate = decimal(twin.base_rate);
  if (!base_rate) return std::unexpected(std::move(base_rate.error()));
  r.base_rate = std::move(*base_rate);
  auto multiplier_per_block = decimal(twin.multiplier_per_block);
  if (!multiplier_per_block) return std::unexpected(std::move(multiplier_per_block.error()));
  r.multiplier_per_block = std::move(*multiplier_per_block);
  auto jump_multiplier_per_block = decimal(twin.jump_multiplier_per_block);
  if (!jump_multiplier_per_block) return std::unexpected(std::move(jump_multiplier_per_block.error()));
  r.jump_multiplier_per_block = std::move(*jump_multiplier_per_block);
  // Read as decimal text and not as an integer, so it takes the same path as the rates.
  auto blocks_per_year = decimal(twin.blocks_per_year);
  if (!blocks_per_year) return std::unexpected(std::move(blocks_per_year.error()));
  r.blocks_per_year = std::move(*blocks_per_year);
  auto kink = decimal(twin.kink);
  if (!kink) return std::unexpected(std::move(kink.error()));
  r.kink = std::move(*kink);
  auto base_rate_per_block = decimal(twin.base_rate_per_block);
  if (!base_rate_per_block) return std::unexpected(std::move(base_rate_per_block.error()));
  r.base_rate_per_block = std::move(*base_rate_per_block);
  // Reached only once the block number and every decimal have been accepted, so a half-filled
  // snapshot is not returned.
  return r;
}

SnapshotAnswer compound_v2_market_snapshot(const Asset& market, bool exclusive_upper_bound,
                                           const std::optional<BlockNumberOrTimestamp>& at,
                                           const ConnectionDescriptor& descriptor) {
  // Both branches get the same market, flag and bound, so the descriptor alone decides the source;
  // the std::get below throws if the variant holds neither kind.
  if (const auto* endpoint = std::get_if<EndpointDescriptor>(&descriptor))
    return snapshot_over_graphql(market, exclusive_upper_bound, at, *endpoint);
  return snapshot_over_sql(market, exclusive_upper_bound, at, std::get<DirectConnectionDescriptor>(descriptor));
}

}  // namespace kvq::market_data
