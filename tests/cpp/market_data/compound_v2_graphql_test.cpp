// The five Compound v2 queries over GraphQL: the request bodies byte for byte, and the
// answers of the HTTPS stand-in turned into rows or refused.
#include <gtest/gtest.h>

#include <functional>

#include "kvq/market_data/queries/compound_v2_borrow_index/borrow_index_query.hpp"
#include "kvq/market_data/queries/compound_v2_globals/globals_query.hpp"
#include "kvq/market_data/queries/compound_v2_market_calls/market_calls_query.hpp"
#include "kvq/market_data/queries/compound_v2_market_list/market_list_query.hpp"
#include "kvq/market_data/queries/compound_v2_market_snapshot/market_snapshot_query.hpp"
#include "kvq/market_data/transport/graphql_request.hpp"
#include "kvq/market_data/transport/graphql_variables.hpp"
#include "kvq/serial/io.hpp"
#include "market_data/compound_v2_markets.hpp"
#include "market_data/fixture_text.hpp"
#include "market_data/graphql_server.hpp"
#include "market_data/shown_result.hpp"

namespace kvq::market_data {
namespace {

using test::shown;

using testing::kCompoundDai;
using testing::kCompoundEth;

std::string request_fixture(const std::string& name) { return test::fixture_text("market_data/requests/" + name); }

// Dereferences the parse result unchecked, so it is only for literals known to be valid RFC 3339.
sim::UtcTime instant(std::string_view rfc3339) { return *sim::parse_rfc3339(rfc3339); }

// Written by Python's json from the query texts as the Parts give them.
TEST(CompoundV2GraphQl, RequestBodies) {
  // The bodies are compared as bytes, not as parsed JSON, so the order of the variables, the
  // escapes and the way an unset value is written all count. A change in the fields of a variables
  // struct therefore shows up here.
  const auto body = [](std::string_view query, const auto& variables) {
    return graphql_request_body(query, *serial::to_json(variables));
  };
  // The lengths catch a query text that gained or lost a character, blanks and line feeds
  // included, and name the constant at fault before whole bodies are compared.
  EXPECT_EQ(kGlobalsGraphQl.size(), 227u);
  EXPECT_EQ(kBorrowIndexGraphQl.size(), 331u);
  EXPECT_EQ(kMarketListGraphQl.size(), 163u);
  EXPECT_EQ(kMarketCallsGraphQl.size(), 551u);
  EXPECT_EQ(kMarketSnapshotGraphQl.size(), 870u);
  // Bounds travel as text, both a block number, as here, and an instant, written like 2021-03-01
  // 00:00:00.500 UTC with a blank in place of the T and three decimals.
  EXPECT_EQ(body(kGlobalsGraphQl, IntervalVariables{"12000000", std::nullopt}),
            request_fixture("compound_v2_globals.json"));
  EXPECT_EQ(body(kBorrowIndexGraphQl,
                 MarketEventVariables{kCompoundDai.address.to_string(), "cErc20Delegator_evt_AccrueInterest",
                                      "2021-03-01 00:00:00.500 UTC"}),
            request_fixture("compound_v2_market_borrow_index.json"));
  EXPECT_EQ(body(kMarketListGraphQl, NoVariables{}), request_fixture("compound_v2_market_list.json"));
  EXPECT_EQ(body(kMarketCallsGraphQl,
                 MarketsSeriesVariables{{kCompoundEth.address.to_string(), kCompoundDai.address.to_string()},
                                        "2021-03-04 05:06:07.250 UTC",
                                        std::nullopt,
                                        std::nullopt,
                                        20}),
            request_fixture("compound_v2_market_calls.json"));
  EXPECT_EQ(body(kMarketSnapshotGraphQl, MarketSnapshotVariables{kCompoundEth.address.to_string(), true, "15000000"}),
            request_fixture("compound_v2_market_snapshot.json"));
}

TEST(CompoundV2GraphQl, Globals) {
  KVQ_REQUIRE_GRAPHQL_SERVER();
  const auto ask = [](const char* name) {
    return shown(compound_v2_globals(std::nullopt, std::uint64_t{12}, *test::graphql_endpoint(name)));
  };
  // Decimal texts keep their scale: 0.5 and 0.50 are different values here.
  EXPECT_EQ(ask("cv2_globals"),
            R"([{"timestamp":"2020-05-06T07:08:09Z","close_factor":"0.5","liquidation_incentive":"0"},)"
            R"({"timestamp":"2020-05-06T22:00:00.500Z","close_factor":"0.50","liquidation_incentive":"1.08"},)"
            R"({"timestamp":"2021-01-01T00:00:00Z","close_factor":"0.5",)"
            R"("liquidation_incentive":"1.080000000000000000001"}])");
  // Each result is the beginning of the message, since some messages go on with the URL or the raw
  // response. The unequal columns of 4, 4 and 3 are refused whole rather than cut to three rows,
  // and the market list's answer serves as a well-formed reply that lacks this query's field.
  const struct {
    const char* fixture;
    const char* result;
  } failures[] = {
      {"cv2_globals_unequal",
       "error: compoundV2Globals columns of unequal length: timestamp 4, closeFactor 4, liquidationIncentive 3"},
      {"cv2_globals_bad_decimal", "error: invalid decimal \"abc\""},
      {"cv2_market_list", "error: Failed to deserialize response. Error: missing field `compoundV2Globals`"},
      {"missing_data", "error: Query failed: missing data"},
      {"status_201", "error: Request failed with status: 201 Created"},
  };
  for (const auto& f : failures) EXPECT_TRUE(ask(f.fixture).starts_with(f.result)) << ask(f.fixture);
  EXPECT_TRUE(ask("cv2_globals_null")
                  .starts_with("error: Failed to deserialize response. Error: invalid type: null, expected a string"))
      << ask("cv2_globals_null");
}

TEST(CompoundV2GraphQl, MarketList) {
  KVQ_REQUIRE_GRAPHQL_SERVER();
  const auto ask = [](const char* name) { return shown(compound_v2_market_list(*test::graphql_endpoint(name))); };
  // The second row shows which columns may be null: the two symbols are, whereas a null address
  // fails the whole answer further down.
  EXPECT_EQ(
      ask("cv2_market_list"),
      R"([{"symbol":"cETH","underlying_symbol":"WETH","market_address":"0x4ddc2d193948926d02f9b1fe9e1daa0718270ed5",)"
      R"("underlying_address":"0xc02aaa39b223fe8d0a0e5c4f27ead9083c756cc2"},)"
      R"({"symbol":null,"underlying_symbol":null,"market_address":"0x5d3a536e4d6dbd6114cc1ead35777bab948e3643",)"
      R"("underlying_address":"0x0000000000000000000000000000000000000000"}])");
  EXPECT_EQ(ask("cv2_market_list_unequal"),
            "error: compoundV2MarketList columns of unequal length: symbol 3, underlyingSymbol 3, marketAddress 2, "
            "underlyingAddress 3");
  // An address that is text but malformed passes deserialisation and fails when it is parsed, so
  // its message lacks the prefix of the null case below.
  EXPECT_EQ(ask("cv2_market_list_bad_address"), "error: input string has an invalid prefix");
  EXPECT_TRUE(ask("cv2_market_list_null_address")
                  .starts_with("error: Failed to deserialize response. Error: invalid type: null, expected a string"));
}

// The borrow index is printed as a sign and base 2^32 digits, lowest first: 232830643 * 2^32 +
// 2808348672 is 1000000000000000000, more than one 32-bit digit can hold, so both digits and their
// order are checked.
TEST(CompoundV2GraphQl, BorrowIndex) {
  KVQ_REQUIRE_GRAPHQL_SERVER();
  const auto ask = [](const char* name, std::string_view event_type = "AccrueInterest") {
    return shown(
        compound_v2_market_borrow_index(kCompoundDai, event_type, std::nullopt, *test::graphql_endpoint(name)));
  };
  // The event type is not checked on this form: the service decides.
  EXPECT_EQ(
      ask("cv2_borrow_index", ""),
      R"({"timestamp":"2021-03-01T00:00:00Z","block_number":11955000,"borrow_index":[1,[2808348672,232830643]]})");
  // A null result is an answer, not an error, for both of these fixtures; a caller has to tell it
  // from a failure.
  EXPECT_EQ(ask("cv2_borrow_index_null"), "null");
  EXPECT_EQ(ask("cv2_borrow_index_missing"), "null");
  EXPECT_EQ(ask("cv2_borrow_index_negative"), "error: out of range integral type conversion attempted");
  // Integers are parsed from their text, so a fraction is refused rather than rounded.
  EXPECT_EQ(ask("cv2_borrow_index_fraction"), "error: invalid digit found in string");
}

TEST(CompoundV2GraphQl, MarketCalls) {
  KVQ_REQUIRE_GRAPHQL_SERVER();
  const std::vector<Asset> markets{kCompoundEth};
  const auto ask = [&](const char* name) {
    return shown(compound_v2_market_calls(markets, std::uint64_t{12000000}, std::nullopt, std::nullopt, std::nullopt,
                                          *test::graphql_endpoint(name)));
  };
  // Amounts print in hexadecimal: 0x3e8 is 3 * 256 + 14 * 16 + 8 = 1000. The first call carries
  // its amount in data and has no value, the second has empty data and carries it in value, so
  // both shapes are covered.
  EXPECT_EQ(ask("cv2_market_calls"),
            R"([{"call_name":"MintCerc20","timestamp":"2021-03-04T05:06:07.250Z","block_number":12000000,)"
            R"("trace_index":3,"from":"0xc02aaa39b223fe8d0a0e5c4f27ead9083c756cc2",)"
            R"("market_address":"0x4ddc2d193948926d02f9b1fe9e1daa0718270ed5","data":{"mintAmount":"0x3e8"},)"
            R"("value":null},)"
            R"({"call_name":"MintCeth","timestamp":"2021-03-04T05:06:19Z","block_number":12000001,"trace_index":0,)"
            R"("from":"0xc02aaa39b223fe8d0a0e5c4f27ead9083c756cc2",)"
            R"("market_address":"0x5d3a536e4d6dbd6114cc1ead35777bab948e3643","data":{},"value":"0x3e8"}])");
  // One call name too many makes the answer fail, as the rows could no longer be matched up. The
  // message gives the length of every column, which shows the one that is off.
  EXPECT_EQ(ask("cv2_market_calls_unequal"),
            "error: compoundV2MarketCalls columns of unequal length: callName 3, timestamp 2, blockNumber 2, "
            "traceIndex 2, from 2, marketAddress 2, data 2, value 2");
  // Although value prints as hexadecimal, it has to arrive in decimal digits.
  EXPECT_EQ(ask("cv2_market_calls_hex_value"), "error: invalid digit found in string");
  EXPECT_EQ(ask("cv2_market_calls_negative_block"), "error: out of range integral type conversion attempted");
  EXPECT_EQ(ask("cv2_market_calls_bad_from"), "error: input string has an invalid prefix");
  EXPECT_TRUE(ask("cv2_market_calls_value_number")
                  .starts_with("error: Failed to deserialize response. Error: invalid type: integer `5`, expected a "
                               "string"))
      << ask("cv2_market_calls_value_number");
}

TEST(CompoundV2GraphQl, MarketSnapshot) {
  KVQ_REQUIRE_GRAPHQL_SERVER();
  const auto ask = [](const char* name) {
    return shown(compound_v2_market_snapshot(kCompoundEth, false, instant("2021-03-04T05:06:07Z"),
                                             *test::graphql_endpoint(name)));
  };
  // Decimals keep their written scale, as in 0.50, and very small rates print with an exponent.
  // Figures without a value stay null instead of turning into zero, so a caller can tell unknown
  // from none.
  EXPECT_EQ(ask("cv2_market_snapshot"),
            R"({"timestamp":"2021-03-04T05:06:07Z","event_block_number":12000000,"event_index":7,)"
            R"("underlying_decimals":18,"underlying_price_eth":"1","underlying_price_usd":"1600.5","cash":"1500",)"
            R"("exchange_rate":"0.020000000000000000000000001","collateral_factor":"0.75","reserve_factor":"0.2",)"
            R"("reserves":"10","total_supply":"1000","borrow_rate":"1E-10","total_borrow":"500",)"
            R"("supply_rate":"1E-18","utilization":"0.50","multiplier":"0.1","base_rate":null,)"
            R"("multiplier_per_block":null,"jump_multiplier_per_block":null,"blocks_per_year":"2102400",)"
            R"("kink":null,"base_rate_per_block":null})");
  EXPECT_EQ(ask("cv2_market_snapshot_null"), "null");
  EXPECT_EQ(ask("cv2_market_snapshot_negative"), "error: out of range integral type conversion attempted");
  // The exponent is 2^63 + 1, two past the largest signed 64-bit number, so parsing fails on the
  // exponent itself.
  EXPECT_EQ(ask("cv2_market_snapshot_exponent"), "error: Exponent overflow when parsing '1e9223372036854775809'");
  EXPECT_TRUE(ask("cv2_market_snapshot_cash_number")
                  .starts_with("error: Failed to deserialize response. Error: invalid type: integer `1500`, expected a "
                               "string"))
      << ask("cv2_market_snapshot_cash_number");
  // 256 is one past the largest u8, 255. It is refused during deserialisation instead of wrapping
  // to 0, which would pass for a valid number of decimals.
  EXPECT_TRUE(ask("cv2_market_snapshot_decimals")
                  .starts_with("error: Failed to deserialize response. Error: invalid value: integer `256`, expected "
                               "u8"))
      << ask("cv2_market_snapshot_decimals");
}

// The exchange's failures reach every query unchanged; an answer with every root
// field empty gives no rows, and an `errors` list, even empty, fails it.
TEST(CompoundV2GraphQl, ExchangeFailures) {
  KVQ_REQUIRE_GRAPHQL_SERVER();
  const std::vector<Asset> markets{kCompoundEth};
  // Wraps the queries so that they take nothing but an endpoint and one loop can put the same
  // failures to all five. The market calls capture markets by reference, so the vector has to
  // outlive the array.
  const std::function<std::string(const EndpointDescriptor&)> queries[] = {
      [](const EndpointDescriptor& e) { return shown(compound_v2_globals(std::nullopt, std::nullopt, e)); },
      [](const EndpointDescriptor& e) { return shown(compound_v2_market_list(e)); },
      [](const EndpointDescriptor& e) {
        return shown(compound_v2_market_borrow_index(kCompoundDai, "AccrueInterest", std::nullopt, e));
      },
      [&](const EndpointDescriptor& e) {
        return shown(compound_v2_market_calls(markets, std::uint64_t{1}, std::nullopt, 5u, std::nullopt, e));
      },
      [](const EndpointDescriptor& e) {
        return shown(compound_v2_market_snapshot(kCompoundEth, true, std::nullopt, e));
      },
  };
  // Indexed together with queries, so the order must match: the three list queries give [], while
  // the borrow index and the snapshot, which return at most one row, give null.
  const std::string empty[] = {"[]", "[]", "null", "[]", "null"};
  for (std::size_t q = 0; q < std::size(queries); ++q) {
    const auto ask = [&](const char* fixture) { return queries[q](*test::graphql_endpoint(fixture)); };
    EXPECT_EQ(ask("cv2_empty"), empty[q]) << q;
    // An empty errors list has no message to quote, hence the fixed text Unknown error.
    EXPECT_EQ(ask("cv2_empty_errors"), "error: GraphQL errors returned: Unknown error") << q;
    // 201 is a success status in HTTP and is still refused.
    EXPECT_TRUE(ask("status_201").starts_with("error: Request failed with status: 201 Created\nURL: ")) << q;
    EXPECT_TRUE(ask("malformed").starts_with("error: Failed to parse response as JSON. Error: ")) << q;
    EXPECT_TRUE(ask("missing_data").starts_with("error: Query failed: missing data\nRaw response: ")) << q;
    // No server answers here, so the failure comes from sending, before there is a status or a
    // body to look at.
    EXPECT_TRUE(queries[q](EndpointDescriptor{"https://127.0.0.1:1/none", std::nullopt})
                    .starts_with("error: Failed to send request: "))
        << q;
  }
}

}  // namespace
}  // namespace kvq::market_data
