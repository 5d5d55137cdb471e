/*
 * Checks the lookup of a single pool's description over GraphQL and over a direct database
 * connection. Both routes end in the same answer, a row that may be absent, and outcome turns it
 * into one text for the tables. The conversion of a GraphQL row is tested without a server, and
 * the last test reads the captured log to see which SQL was run. That test also changes an
 * environment variable for the whole process, so it must restore it before other tests run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "kvq/market_data/queries/uniswap_v3_pool_info/pool_info_query.hpp"
#include "kvq/serial/io.hpp"
#include "market_data/captured_log.hpp"
#include "market_data/graphql_server.hpp"
#include "market_data/test_servers.hpp"

namespace kvq::market_data {
namespace {

// Quotes the text and reads it as JSON, which accepts upper-case letters as well. The result is
// dereferenced unchecked, so callers must pass a well-formed address.
Asset pool(std::string_view text) { return Asset{*serial::from_json<core::EthAddr>("\"" + std::string(text) + "\"")}; }

// The answer as one text: the row's compact JSON, "none", or the error.
std::string outcome(const std::expected<PoolInfoAnswer, ErrorChain>& r) {
  // The answer has two layers: the outer one holds an error or a result, the inner one a row or
  // nothing. A pool that isn't found is thus a success and reads "none".
  if (!r) return r.error().to_string();
  if (!*r) return "none";
  return *serial::to_json(**r);
}

constexpr std::string_view kUsdcWeth005 = "0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640";

// The fee tier is a parameter because the two sources give the same value with different scale,
// "0.05" from GraphQL and "0.0500000000000" from the database; the other fields must agree
// exactly.
std::string usdc_weth_row(std::string_view fee_tier) {
  return R"({"token0":"0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48","token1":"0xc02aaa39b223fe8d0a0e5c4f27ead9083c756cc2",)"
         R"("token0_symbol":"USDC","token1_symbol":"WETH","token0_decimals":6,"token1_decimals":18,)"
         R"("created_at_timestamp":"2021-05-05T21:42:11Z","created_at_block":12376729,"fee_tier":")" +
         std::string(fee_tier) + R"(","tick_spacing":10})";
}

TEST(PoolInfoQuery, TextsAreFixed) {
  EXPECT_EQ(kPoolInfoGraphQl.size(), 348u);
  // The count of line breaks includes the leading one; together with the size and both ends it
  // pins the layout without repeating the whole query.
  EXPECT_EQ(std::count(kPoolInfoGraphQl.begin(), kPoolInfoGraphQl.end(), '\n'), 14);
  EXPECT_TRUE(kPoolInfoGraphQl.starts_with("\n    query($contract: String!) {\n        uniswapV3PoolInfo("));
  EXPECT_TRUE(kPoolInfoGraphQl.ends_with("            tickSpacing\n        }\n    }"));
  EXPECT_EQ(kPoolInfoStarRocksSql.size(), 678u);
}

TEST(PoolInfoQuery, ConvertsTheGraphQlRowFieldByField) {
  // Fills a valid row and lets the case change it, so each entry in the table shows only what
  // differs.
  const auto twin = [](auto change) {
    // The values are positional, in the order of the struct's members. The missing second symbol
    // has to come out as JSON null, and the tick spacing of -10 has to pass through with its sign.
    GQlUniswapV3PoolInfo t{"0x" + std::string(40, '1'),
                           "0x" + std::string(40, '2'),
                           "AAA",
                           std::nullopt,
                           6,
                           18,
                           GraphQlTime{*sim::parse_rfc3339("2021-05-04T23:10:00Z")},
                           300,
                           "0.05",
                           -10};
    change(t);
    return t;
  };
  using T = GQlUniswapV3PoolInfo;
  // The first word of the expected text selects what is compared: "block" the block number, "fee"
  // the fee tier, "0x" the start of token0, and otherwise the whole row. Block 0 is valid and -1
  // is not. In 0x2g the bad letter is at position 1, as counting starts at 0 after the prefix. A
  // fee may use an exponent: 1.5e-3 becomes 0.0015.
  struct Case {
    GQlUniswapV3PoolInfo in;
    std::string result;
  } cases[] = {
      {twin([](T&) {}),
       R"({"token0":"0x1111111111111111111111111111111111111111","token1":"0x2222222222222222222222222222222222222222",)"
       R"("token0_symbol":"AAA","token1_symbol":null,"token0_decimals":6,"token1_decimals":18,)"
       R"("created_at_timestamp":"2021-05-04T23:10:00Z","created_at_block":300,"fee_tier":"0.05","tick_spacing":-10})"},
      {twin([](T& t) { t.token0 = "0xABCDEFabcdef" + std::string(28, '0'); }), "0xabcdefabcdef"},
      {twin([](T& t) { t.token0 = std::string(40, '1'); }), "input string has an invalid prefix"},
      {twin([](T& t) { t.token1 = "0x" + std::string(41, '2'); }), "input string has an invalid number of bytes"},
      {twin([](T& t) { t.token1 = "0x2g" + std::string(38, '2'); }), "Invalid byte g at position 1"},
      {twin([](T& t) { t.created_at_block = 0; }), "block 0"},
      {twin([](T& t) { t.created_at_block = -1; }), "created at block -1 is negative: out of range for a block number"},
      {twin([](T& t) { t.fee_tier = "0.3"; }), "fee 0.3"},
      {twin([](T& t) { t.fee_tier = "1.5e-3"; }), "fee 0.0015"},
      // Addresses are converted before the fee tier.
      {twin([](T& t) {
         t.fee_tier = "abc";
         t.token1 = "nope";
       }),
       "input string has an invalid prefix"},
  };
  for (const auto& c : cases) {
    // On failure the error text is used whatever the expected prefix is, so an unexpected error
    // shows up in the mismatch.
    auto info = pool_info_from_twin(c.in, serial::Secrets::none());
    std::string got;
    if (!info)
      got = info.error().to_string();
    else if (c.result.starts_with("block"))
      got = "block " + std::to_string(info->created_at_block);
    else if (c.result.starts_with("fee"))
      got = "fee " + info->fee_tier.to_string();
    else if (c.result.starts_with("0x"))
      got = info->token0.to_string().substr(0, c.result.size());
    else
      got = *serial::to_json(*info);
    if (c.result.starts_with("fee tier") || got.starts_with("fee tier")) {
      EXPECT_TRUE(got.starts_with(c.result)) << got;
      continue;
    }
    EXPECT_EQ(got, c.result);
  }
  // Checked apart from the table because only the start of the message is fixed; the number
  // parser's own text follows the colon.
  auto letters = pool_info_from_twin(twin([](T& t) { t.fee_tier = "abc"; }), serial::Secrets::none());
  ASSERT_FALSE(letters);
  EXPECT_TRUE(letters.error().to_string().starts_with("fee tier 'abc' is no decimal number: "))
      << letters.error().to_string();
}

TEST(PoolInfoQuery, GraphQlAnswers) {
  KVQ_REQUIRE_GRAPHQL_SERVER();
  struct Case {
    const char* fixture;
    std::string result;
  } cases[] = {
      // Members in any order, an unknown one skipped, address letters in either case.
      {"pool_info_usdc_weth", usdc_weth_row("0.05")},
      {"pool_info_none", "none"},
      {"pool_info_absent", "none"},  // positional `data` holding null
      {"missing_data", "Query failed: missing data\nRaw response: {\n  \"data\": null\n}"},
      {"errors_with_data",
       "GraphQL errors returned: uniswapV3PoolSlot0Data:3:5: pool not indexed: <query>: rate limited"},
  };
  // Each fixture answers the same question about the same pool, so the outcome depends on the
  // response alone.
  for (const auto& c : cases) {
    auto endpoint = *test::graphql_endpoint(c.fixture);
    EXPECT_EQ(outcome(uniswap_v3_pool_info(endpoint, pool(kUsdcWeth005))), c.result) << c.fixture;
  }
  // Even a 2xx status is refused when it is 201.
  auto created = uniswap_v3_pool_info(*test::graphql_endpoint("status_201"), pool(kUsdcWeth005));
  ASSERT_FALSE(created);
  EXPECT_TRUE(created.error().to_string().starts_with("Request failed with status: 201 Created\n"));
}

// Runs the real lookup against a database reached as StarRocks. Addresses may be given in either
// case, as the second one shows, because they are parsed before they go into the SQL.
TEST(PoolInfoQuery, StarRocksLookup) {
  KVQ_REQUIRE_SERVERS();
  const DirectConnectionDescriptor starrocks{std::nullopt, test::server(DbKind::StarRocks)};
  // The fee has 13 decimals: 9 from the DECIMAL(18, 9) column and 4 that the division adds, so 500
  // / 10000 reads 0.0500000000000. Cases whose text starts with "fee" or "token1" compare just
  // those fields.
  struct Case {
    std::string_view contract;
    std::string result;
  } cases[] = {
      // 500 as DECIMAL(18, 9) divided by 10000: the scale the database gives.
      {kUsdcWeth005, usdc_weth_row("0.0500000000000")},
      {"0x8AD599C3A0FF1DE082011EFDDC58F1908EB6E6D8", "fee 0.3000000000000 tick 60"},
      // A token missing from the token table: no symbol, 18 decimals.
      {"0x00000000000000000000000000000000000f00e1", "token1 none 18"},
      {"0x0000000000000000000000000000000000000000", "none"},
  };
  for (const auto& c : cases) {
    auto r = uniswap_v3_pool_info(starrocks, pool(c.contract));
    std::string got = outcome(r);
    // Replaces the full text only if a row was found; an error or "none" stays as it is and shows
    // up in the mismatch.
    if (r && *r && c.result.starts_with("fee"))
      got = "fee " + (*r)->fee_tier.to_string() + " tick " + std::to_string((*r)->tick_spacing);
    if (r && *r && c.result.starts_with("token1"))
      got = std::string("token1 ") + ((*r)->token1_symbol ? *(*r)->token1_symbol : "none") + " " +
            std::to_string((*r)->token1_decimals);
    EXPECT_EQ(got, c.result) << c.contract;
  }
  // Two different refusals: a Postgres connection is a usable database without a matching SQL
  // text, whereas an empty descriptor offers no database at all.
  const DirectConnectionDescriptor postgres_only{test::server(DbKind::Postgres), std::nullopt};
  EXPECT_EQ(outcome(uniswap_v3_pool_info(postgres_only, pool(kUsdcWeth005))),
            "No matching DB driver for available SQL templates");
  EXPECT_EQ(outcome(uniswap_v3_pool_info(DirectConnectionDescriptor{}, pool(kUsdcWeth005))),
            "No analytical database is available");
}

TEST(PoolInfoQuery, StarRocksLookupTracesTheSqlItRuns) {
  KVQ_REQUIRE_SERVERS();
  // Has to come before the lookup, as the trace is written while it runs.
  testing::start_capture();
  const DirectConnectionDescriptor starrocks{std::nullopt, test::server(DbKind::StarRocks)};
  // True for any lookup that ran without error, even if no pool has this address; the test is
  // about the log, not the row.
  ASSERT_TRUE(uniswap_v3_pool_info(starrocks, pool("0xABab000000000000000000000000000000000001")));
  const std::string& log = testing::captured_text();
  // The comment line renders as an empty line; the address in lower case.
  EXPECT_NE(log.find("tessarul_io::uniswap_v3::uniswap_v3_pool_info: uniswap_v3_pool_info request =\n\nselect unhex("),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("WHERE pool = lower('0xabab000000000000000000000000000000000001')\n    LIMIT 1\n\n"),
            std::string::npos)
      << log;

  // With profiling on, the switch runs first and the trace, written before the SQL
  // is sent, shows it (MariaDB standing in for StarRocks refuses the switch).
  testing::start_capture();
  ::setenv("TESSARUL_PROFILING", "", 1);
  // An empty value is enough to turn profiling on. The variable is removed right after this call,
  // before any check, so that later lookups run without it.
  const auto profiled = uniswap_v3_pool_info(starrocks, pool("0xABab000000000000000000000000000000000001"));
  ::unsetenv("TESSARUL_PROFILING");
  // The refused switch fails the whole lookup instead of being passed over, yet the log below
  // still has both statements.
  EXPECT_FALSE(profiled);
  EXPECT_NE(
      testing::captured_text().find("uniswap_v3_pool_info request =\nSET enable_profile = true;\n\nselect unhex("),
      std::string::npos)
      << testing::captured_text();
}

}  // namespace
}  // namespace kvq::market_data
