// The five Compound v2 queries on the analytical database: the statements that
// MariaDB can run are run on the fixture tables; the others are checked as rendered
// text, and their row stages on plain SELECTs with the same column types.
#include <gtest/gtest.h>

#include <algorithm>

#include "kvq/market_data/queries/compound_v2_borrow_index/borrow_index_query.hpp"
#include "kvq/market_data/queries/compound_v2_globals/globals_query.hpp"
#include "kvq/market_data/queries/compound_v2_market_calls/market_call.hpp"
#include "kvq/market_data/queries/compound_v2_market_calls/market_calls_query.hpp"
#include "kvq/market_data/queries/compound_v2_market_list/market_list_query.hpp"
#include "kvq/market_data/queries/compound_v2_market_snapshot/market_snapshot_query.hpp"
#include "kvq/market_data/transport/db_connection.hpp"
#include "kvq/market_data/transport/sql_query.hpp"
#include "market_data/compound_v2_markets.hpp"
#include "market_data/shown_result.hpp"
#include "market_data/test_servers.hpp"

namespace kvq::market_data {
namespace {

using test::shown;

using testing::kCompoundDai;
using testing::kCompoundEth;

DirectConnectionDescriptor starrocks_only() { return {std::nullopt, test::server(DbKind::StarRocks)}; }
DirectConnectionDescriptor postgres_only() { return {test::server(DbKind::Postgres), std::nullopt}; }

std::vector<DbRow> compound_rows_of(const std::string& sql) {
  auto c = connect_database(*test::server(DbKind::StarRocks), DbKind::StarRocks);
  EXPECT_TRUE(c);
  auto rows = fetch_sql_rows(*c, SqlText{"", sql});
  EXPECT_TRUE(rows) << sql << ": " << rows.error().to_string();
  return rows ? std::move(*rows) : std::vector<DbRow>{};
}

// The template rendered as the query renders it on the MariaDB connection.
std::string rendered(std::string_view sql_template, std::map<std::string, TemplateValue> context) {
  auto set = connect_databases(starrocks_only());
  EXPECT_TRUE(set);
  auto prepared = run_starrocks_template(*set, sql_template);
  EXPECT_TRUE(prepared);
  auto sql = render_sql_template(*prepared, std::move(context));
  return sql ? sql->statement : "error: " + sql.error().to_string();
}

TemplateValue number_value(std::uint64_t n) { return TemplateValue::of(serial::Value::uint(n)); }
TemplateValue text_value(std::string_view s) { return TemplateValue::of(serial::Value::text(s)); }

TEST(CompoundV2Sql, MarketCallsTemplateLines) {
  EXPECT_EQ(std::count(kMarketCallsStarRocksSql.begin(), kMarketCallsStarRocksSql.end(), '\n'), 127);
}

TEST(CompoundV2Sql, MarketListRunsAsWritten) {
  KVQ_REQUIRE_SERVERS();
  // Ordered by the address bytes; a short stored address is padded; an underlying
  // token missing from the token table leaves both symbols absent.
  EXPECT_EQ(
      shown(compound_v2_market_list(starrocks_only())),
      R"([{"symbol":"cUNLISTED","underlying_symbol":"UNLISTED",)"
      R"("market_address":"0x0000000000000000000000000000000000000001",)"
      R"("underlying_address":"0x00000000000000000000000000000000000ab1e0"},)"
      R"({"symbol":"cUSDC","underlying_symbol":"USDC","market_address":"0x39aa39c021dfbae8fac545936693ac917d5e7563",)"
      R"("underlying_address":"0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48"},)"
      R"({"symbol":"cWETH","underlying_symbol":"WETH","market_address":"0x4ddc2d193948926d02f9b1fe9e1daa0718270ed5",)"
      R"("underlying_address":"0xc02aaa39b223fe8d0a0e5c4f27ead9083c756cc2"},)"
      R"({"symbol":null,"underlying_symbol":null,"market_address":"0x5d3a536e4d6dbd6114cc1ead35777bab948e3643",)"
      R"("underlying_address":"0x6b175474e89094c44da98b954eedeac495271d0f"}])");
  EXPECT_EQ(shown(compound_v2_market_list(postgres_only())),
            "error: No matching DB driver for available SQL templates");
  EXPECT_EQ(shown(compound_v2_market_list(DirectConnectionDescriptor{})), "error: No analytical database is available");
  // An address column over 20 bytes, or NULL, is the column's error.
  const std::string a20 = "X'" + std::string(40, '1') + "'";
  const struct {
    std::string sql;
    std::string result;
  } rows[] = {
      {"SELECT 'cA', NULL, X'" + std::string(42, '1') + "', " + a20,
       "error: error occurred while decoding column 2: input string has an invalid number of bytes"},
      {"SELECT 'cA', 'A', " + a20 + ", X'" + std::string(42, '1') + "'",
       "error: error occurred while decoding column 3: input string has an invalid number of bytes"},
      {"SELECT 'cA', 'A', " + a20 + ", NULL",
       "error: error occurred while decoding column 3: unexpected null; try decoding as an optional value"},
  };
  for (const auto& r : rows) EXPECT_EQ(shown(map_market_list_row(compound_rows_of(r.sql).front())), r.result) << r.sql;
}

TEST(CompoundV2Sql, SnapshotRunsAsWritten) {
  KVQ_REQUIRE_SERVERS();
  const auto ask = [](const Asset& market, bool exclusive, std::optional<BlockNumberOrTimestamp> at) {
    auto r = compound_v2_market_snapshot(market, exclusive, at, starrocks_only());
    if (!r || !*r) return shown(r);
    return std::to_string((*r)->event_block_number) + "/" + std::to_string((*r)->event_index) + " cash " +
           (*r)->cash.to_string() + " kink " + ((*r)->kink ? (*r)->kink->to_string() : "none");
  };
  const auto time = [](const char* t) { return BlockNumberOrTimestamp{*sim::parse_rfc3339(t)}; };
  EXPECT_EQ(ask(kCompoundEth, false, std::nullopt), "110/0 cash 12.000000000000000000000001 kink none");
  EXPECT_EQ(ask(kCompoundEth, false, std::uint64_t{110}), "110/0 cash 12.000000000000000000000001 kink none");
  // Events tied in one block: the higher index wins.
  EXPECT_EQ(ask(kCompoundEth, true, std::uint64_t{110}),
            "100/2 cash 11.000000000000000000000000 kink 0.800000000000000000000000");
  EXPECT_EQ(ask(kCompoundEth, true, time("2021-03-04T05:08:07Z")),
            "100/2 cash 11.000000000000000000000000 kink 0.800000000000000000000000");
  EXPECT_EQ(ask(kCompoundEth, false, time("2021-03-04T05:08:07Z")), "110/0 cash 12.000000000000000000000001 kink none");
  EXPECT_EQ(ask(kCompoundEth, true, std::uint64_t{100}), "null");
  EXPECT_EQ(ask(kCompoundDai, false, std::nullopt),
            "error: error occurred while decoding column 3: token decimals 256 outside 0 to 255");
  EXPECT_EQ(shown(compound_v2_market_snapshot(kCompoundEth, false, std::nullopt, postgres_only())),
            "error: No matching DB driver for available SQL templates");
}

TEST(CompoundV2Sql, GlobalsRenderedAndRowsDecoded) {
  KVQ_REQUIRE_SERVERS();
  const std::string with_blocks =
      rendered(kGlobalsStarRocksSql, {{"begin_block", number_value(12000000)}, {"end_block", number_value(13000000)}});
  EXPECT_NE(with_blocks.find("\n AND evt_block_number <= '13000000' \n)\n"), std::string::npos) << with_blocks;
  EXPECT_NE(with_blocks.find("where TRUE\n\n AND evt_block_number >= '12000000' \norder by"), std::string::npos)
      << with_blocks;
  const std::string with_times = rendered(kGlobalsStarRocksSql, {{"begin", text_value("2021-03-01 00:00:00.500 UTC")}});
  EXPECT_NE(with_times.find("where TRUE\n AND evt_block_timestamp >= '2021-03-01 00:00:00.500 UTC' \n\norder by"),
            std::string::npos)
      << with_times;

  const struct {
    std::string sql;
    std::string result;
  } rows[] = {
      {"SELECT TIMESTAMP'2021-03-01 00:00:00.5', CAST(0.5 AS DECIMAL(30,18)), CAST(0 AS DECIMAL(30,18))",
       R"({"timestamp":"2021-03-01T00:00:00.500Z","close_factor":"0.500000000000000000","liquidation_incentive":"0"})"},
      {"SELECT NULL, CAST(0.5 AS DECIMAL(30,18)), CAST(0 AS DECIMAL(30,18))",
       "error: error occurred while decoding column 0: unexpected null; try decoding as an optional value"},
  };
  for (const auto& r : rows) EXPECT_EQ(shown(map_globals_row(compound_rows_of(r.sql).front())), r.result) << r.sql;
  EXPECT_EQ(shown(compound_v2_globals(std::nullopt, std::nullopt, postgres_only())),
            "error: No matching DB driver for available SQL templates");
}

TEST(CompoundV2Sql, BorrowIndexRenderedAndRowsDecoded) {
  KVQ_REQUIRE_SERVERS();
  const std::string block = rendered(kBorrowIndexStarRocksSql, {{"market_address", text_value(std::string(40, 'a'))},
                                                                {"at_block", number_value(15000000)}});
  EXPECT_NE(block.find("WHERE address = lower('0x" + std::string(40, 'a') + "')"), std::string::npos) << block;
  EXPECT_NE(block.find("AND evt_block_number < 15000000\n"), std::string::npos) << block;
  const std::string time = rendered(kBorrowIndexStarRocksSql, {{"market_address", text_value(std::string(40, 'a'))},
                                                               {"at", text_value("2021-03-01 00:00:00 UTC")}});
  EXPECT_NE(time.find("AND evt_block_time < '2021-03-01 00:00:00 UTC'\n"), std::string::npos) << time;

  const struct {
    std::string sql;
    std::string result;
  } rows[] = {
      {"SELECT TIMESTAMP'2021-03-01 00:00:00', CAST(11955000 AS SIGNED), CAST(1000000000000000000 AS DECIMAL(38))",
       R"({"timestamp":"2021-03-01T00:00:00Z","block_number":11955000,"borrow_index":[1,[2808348672,232830643]]})"},
      // The fraction is dropped toward zero.
      {"SELECT TIMESTAMP'2021-03-01 00:00:00', 1, CAST(-5.9 AS DECIMAL(10, 1))",
       R"({"timestamp":"2021-03-01T00:00:00Z","block_number":1,"borrow_index":[-1,[5]]})"},
      {"SELECT TIMESTAMP'2021-03-01 00:00:00', 1, CAST(0.9 AS DECIMAL(10, 1))",
       R"({"timestamp":"2021-03-01T00:00:00Z","block_number":1,"borrow_index":[0,[]]})"},
      {"SELECT TIMESTAMP'2021-03-01 00:00:00', -1, CAST(1 AS DECIMAL(38))",
       "error: error occurred while decoding column 1: out of range integral type conversion attempted"},
      {"SELECT TIMESTAMP'2021-03-01 00:00:00', 1, CAST(NULL AS DECIMAL(38))",
       "error: error occurred while decoding column 2: unexpected null; try decoding as an optional value"},
  };
  for (const auto& r : rows) EXPECT_EQ(shown(map_borrow_index_row(compound_rows_of(r.sql).front())), r.result) << r.sql;

  // The event type is checked after connecting, before the driver is chosen.
  const std::string invalid =
      "error: Invalid event_type; should one of cErc20_evt_AccrueInterest, cErc20Delegator_evt_AccrueInterest, "
      "cEther_evt_AccrueInterest";
  for (std::string_view type : {"cerc20_evt_AccrueInterest", "AccrueInterest", ""})
    EXPECT_EQ(shown(compound_v2_market_borrow_index(kCompoundDai, type, std::nullopt, postgres_only())), invalid);
  EXPECT_EQ(
      shown(compound_v2_market_borrow_index(kCompoundDai, "cEther_evt_AccrueInterest", std::nullopt, postgres_only())),
      "error: No matching DB driver for available SQL templates");
}

TEST(CompoundV2Sql, MarketCallsRendered) {
  KVQ_REQUIRE_SERVERS();
  const auto ask = [](std::map<std::string, TemplateValue> extra) {
    serial::Value markets = serial::Value::array();
    markets.push(serial::Value::text("0x" + std::string(40, 'a')));
    serial::Value selectors = serial::Value::array();
    for (auto s : kMarketCallSelectors) selectors.push(serial::Value::text(s));
    extra.emplace("markets", TemplateValue::of(std::move(markets)));
    extra.emplace("function_selection", TemplateValue::of(std::move(selectors)));
    return rendered(kMarketCallsStarRocksSql, std::move(extra));
  };
  const std::string both = ask({{"begin_timestamp", text_value("2021-03-04 05:06:07.250 UTC")},
                                {"end_block_number", number_value(12000000)},
                                {"offset", number_value(20)},
                                {"limit", number_value(4294967295)}});
  EXPECT_TRUE(both.ends_with("\n LIMIT 4294967295\n OFFSET 20 ")) << both;
  EXPECT_NE(both.find("min_number <= '12000000'"), std::string::npos);
  EXPECT_NE(both.find("WHERE traces.`to` IN (LOWER('0x" + std::string(40, 'a') + "'))"), std::string::npos);
  EXPECT_NE(both.find("IN ('a0712d68', 'db006a75', '852a12e3', 'c5ebeaec', '0e752702', '2608f818', 'f5e3c462', "
                      "'1249c58b', 'aae40a2a', 'e5974619')"),
            std::string::npos);
  EXPECT_NE(both.find("traces.block_timestamp >= '2021-03-04 05:06:07.250 UTC'"), std::string::npos);
  EXPECT_TRUE(ask({{"begin_block_number", number_value(1)}}).ends_with("\n\n"))
      << ask({{"begin_block_number", number_value(1)}});

  const std::vector<Asset> none;
  EXPECT_EQ(shown(compound_v2_market_calls(none, std::uint64_t{1}, std::nullopt, std::nullopt, std::nullopt,
                                           postgres_only())),
            "error: StarRocks driver is not available");
}

// The statement goes to standard output (one more line feed than the debug event),
// rendered for the server's provider and without the profiling switch; no markets
// means every market of the market list, in its order. MariaDB cannot run it.
TEST(CompoundV2Sql, MarketCallsStatementOnStandardOutput) {
  KVQ_REQUIRE_SERVERS();
  const std::vector<Asset> none;
  ::testing::internal::CaptureStdout();
  auto calls = compound_v2_market_calls(none, std::uint64_t{12}, std::nullopt, std::nullopt, 20u, starrocks_only());
  const std::string shown_text = ::testing::internal::GetCapturedStdout();
  EXPECT_FALSE(calls.has_value());
  ASSERT_TRUE(shown_text.starts_with("compound_v2_market_calls request =\n")) << shown_text;
  EXPECT_TRUE(shown_text.ends_with("\n LIMIT 4294967295\n OFFSET 20 \n\n")) << shown_text;
  EXPECT_NE(shown_text.find("FROM ethereum.traces_v4_1\n"), std::string::npos);
  EXPECT_NE(shown_text.find("WHERE traces.`to` IN (LOWER('0x0000000000000000000000000000000000000001'), "
                            "LOWER('0x39aa39c021dfbae8fac545936693ac917d5e7563'), "
                            "LOWER('0x4ddc2d193948926d02f9b1fe9e1daa0718270ed5'), "
                            "LOWER('0x5d3a536e4d6dbd6114cc1ead35777bab948e3643'))"),
            std::string::npos)
      << shown_text;
  EXPECT_EQ(shown_text.find("enable_profile"), std::string::npos);
}

}  // namespace
}  // namespace kvq::market_data
