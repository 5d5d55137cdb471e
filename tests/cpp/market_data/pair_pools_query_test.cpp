#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "kvq/market_data/queries/uniswap_v3_pair_pools/pair_pools_query.hpp"
#include "kvq/market_data/transport/sql_query.hpp"
#include "kvq/serial/io.hpp"
#include "market_data/graphql_server.hpp"
#include "market_data/test_servers.hpp"
#include "market_data/text_values.hpp"

namespace kvq::market_data {
namespace {

using testing::kUsdcHex;
using testing::kWethHex;

// Each row as "pool symbol0/symbol1 decimals0/decimals1 fee tvl", joined by "; ".
std::string outcome(const std::expected<PairPools, ErrorChain>& r) {
  if (!r) return r.error().to_string();
  std::string text;
  for (const auto& p : *r) {
    if (!text.empty()) text += "; ";
    text += p.pool_address.to_string().substr(0, 6) + " " + p.token0_symbol.value_or("-") + "/" +
            p.token1_symbol.value_or("-") + " " + std::to_string(p.token0_decimals) + "/" +
            std::to_string(p.token1_decimals) + " " + *serial::to_json(p.fee_tier) + " " +
            *serial::to_json(p.total_value_locked_usd);
  }
  return text.empty() ? "no rows" : text;
}

TEST(PairPoolsQuery, TextsAreFixed) {
  EXPECT_EQ(kPairPoolsGraphQl.size(), 493u);
  EXPECT_TRUE(kPairPoolsGraphQl.starts_with("\n    query($token0: String!,\n          $token1: String) {\n"));
  EXPECT_TRUE(kPairPoolsGraphQl.ends_with("            feesUsd\n        }\n    }"));
  EXPECT_EQ(kPairPoolsStarRocksSql.size(), 1788u);
}

TEST(PairPoolsQuery, DesignatorsFromText) {
  const std::string digits = "A0b86991c6218b36c1d19D4a2e9Eb0cE3606eB48";
  struct Case {
    std::string text;
    std::string described;  // the designator's text in call descriptions and variables
    bool address;
  } cases[] = {
      {"0x" + digits, std::string(kUsdcHex), true},
      {"0X" + digits, "0X" + digits, false},
      {"0x" + digits.substr(1), "0x" + digits.substr(1), false},
      {"0x" + digits + "0", "0x" + digits + "0", false},
      {"0xg" + digits.substr(1), "0xg" + digits.substr(1), false},
      {digits, digits, false},
      {" WETH", " WETH", false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    const TokenDescriptor d = token_designator(c.text);
    EXPECT_EQ(std::holds_alternative<core::EthAddr>(d), c.address) << c.text;
    EXPECT_EQ(token_text(d), c.described);
  }
}

GQlUniswapV3TokenPairPools columns(std::size_t n) {
  GQlUniswapV3TokenPairPools t;
  const auto at = GraphQlTime{*sim::parse_rfc3339("2023-04-14T12:00:00Z")};
  for (std::size_t i = 0; i < n; ++i) {
    t.pool_address.push_back("0x" + std::string(39, '0') + std::to_string(i));
    t.created_at.push_back(at);
    t.token0_address.push_back(std::string(kUsdcHex));
    t.token0_symbol.push_back("USDC");
    t.token0_decimals.push_back(6);
    t.token1_address.push_back(std::string(kWethHex));
    t.token1_symbol.push_back(std::nullopt);
    t.token1_decimals.push_back(18);
    t.fee_tier.push_back(0.003);
    t.evaluated_at.push_back(at);
    t.total_value_locked_usd.push_back(1.5 * static_cast<double>(i));
    t.volume_usd.push_back(std::nullopt);
    t.fees_usd.push_back(0.0);
  }
  return t;
}

TEST(PairPoolsQuery, RowsFromColumns) {
  using T = GQlUniswapV3TokenPairPools;
  struct Case {
    std::function<void(T&)> change;
    std::string result;
  } cases[] = {
      {[](T&) {}, "0x0000 USDC/- 6/18 0.003 0.0; 0x0000 USDC/- 6/18 0.003 1.5; 0x0000 USDC/- 6/18 0.003 3.0"},
      // Lists of unequal length are refused, never cut to the shortest.
      {[](T& t) { t.fees_usd.pop_back(); },
       "uniswapV3TokenPairPools columns of unequal length: poolAddress 3, createdAt 3, token0Address 3, "
       "token0Symbol 3, token0Decimals 3, token1Address 3, token1Symbol 3, token1Decimals 3, feeTier 3, "
       "evaluatedAt 3, totalValueLockedUsd 3, volumeUsd 3, feesUsd 2"},
      {[](T& t) { t.pool_address.clear(); },
       "uniswapV3TokenPairPools columns of unequal length: poolAddress 0, createdAt 3, token0Address 3, "
       "token0Symbol 3, token0Decimals 3, token1Address 3, token1Symbol 3, token1Decimals 3, feeTier 3, "
       "evaluatedAt 3, totalValueLockedUsd 3, volumeUsd 3, feesUsd 3"},
      {[](T& t) { t.total_value_locked_usd[0] = std::nullopt; }, "tvl NaN"},
      {[](T& t) { t.pool_address[1] = "0X" + std::string(40, '0'); }, "input string has an invalid prefix"},
      {[](T& t) { t.token0_address[2] = "0x" + std::string(41, '0'); }, "input string has an invalid number of bytes"},
      {[](T& t) { t.token1_address[0] = "0x" + std::string(42, 'a'); }, "input string has an invalid number of bytes"},
      {[](T& t) { t.token1_address[0] = "0x0000g" + std::string(35, '0'); }, "Invalid byte g at position 4"},
  };
  for (const auto& c : cases) {
    T twin = columns(3);
    c.change(twin);
    auto rows = into_rows(std::move(twin));
    if (c.result == "tvl NaN") {
      ASSERT_TRUE(rows);
      EXPECT_TRUE(std::isnan(rows->front().total_value_locked_usd));
      EXPECT_TRUE(std::isnan(rows->front().volume_usd));
      continue;
    }
    EXPECT_EQ(outcome(rows), c.result);
  }
}

TEST(PairPoolsQuery, GraphQlAnswers) {
  KVQ_REQUIRE_GRAPHQL_SERVER();
  const TokenDescriptor weth = std::string("WETH");
  const auto ask = [&](const char* name) {
    return outcome(
        uniswap_v3_token_pair_pools(weth, TokenDescriptor{std::string("USDC")}, *test::graphql_endpoint(name)));
  };
  EXPECT_EQ(ask("pair_pools_weth_usdc"),
            "0x7bea USDC/WETH 6/18 0.01 3456789.0; 0x88e6 USDC/WETH 6/18 0.0005 212345678.5; "
            "0x8ad5 USDC/WETH 6/18 0.003 120987654.25");
  EXPECT_EQ(ask("pair_pools_bad_address"), "input string has an invalid prefix");
  EXPECT_EQ(ask("missing_data"), "Query failed: missing data\nRaw response: {\n  \"data\": null\n}");
  // The root field is required.
  EXPECT_TRUE(ask("pool_info_none")
                  .starts_with("Failed to deserialize response. Error: missing field "
                               "`uniswapV3TokenPairPools`"))
      << ask("pool_info_none");
}

TEST(PairPoolsQuery, StarRocksForm) {
  KVQ_REQUIRE_SERVERS();
  const DirectConnectionDescriptor starrocks{std::nullopt, test::server(DbKind::StarRocks)};
  const auto ask = [&](std::string_view token0, std::optional<std::string_view> token1) {
    std::optional<TokenDescriptor> second;
    if (token1) second = token_designator(*token1);
    return outcome(uniswap_v3_token_pair_pools(token_designator(token0), second, starrocks));
  };
  const std::string usdc_weth =
      "0x7bea USDC/WETH 6/18 0.01 3456789.0; 0x88e6 USDC/WETH 6/18 0.0005 212345678.5; "
      "0x8ad5 USDC/WETH 6/18 0.003 120987654.25";
  struct Case {
    std::string_view token0;
    std::optional<std::string_view> token1;
    std::string result;
  } cases[] = {
      // Either order, by symbol or by address in any letter case; ordered by pool.
      {"WETH", "USDC", usdc_weth},
      {"USDC", "WETH", usdc_weth},
      {"0xC02AAA39B223FE8D0A0E5C4F27EAD9083C756CC2", kUsdcHex, usdc_weth},
      // WETH alone: a token without decimals gives 18; a token missing from the token
      // table drops its pool.
      {"WETH", std::nullopt, "0x0000 BARE/WETH 18/18 0.003 5.5; " + usdc_weth},
      {"weth", "USDC", "no rows"},
      {"x' OR '1'='1", std::nullopt, "no rows"},
  };
  for (const auto& c : cases) EXPECT_EQ(ask(c.token0, c.token1), c.result) << c.token0;

  const DirectConnectionDescriptor postgres_only{test::server(DbKind::Postgres), std::nullopt};
  EXPECT_EQ(outcome(uniswap_v3_token_pair_pools(std::string("WETH"), std::nullopt, postgres_only)),
            "No matching DB driver for available SQL templates");
}

// The template's whitespace control puts every condition on the `where (` line.
TEST(PairPoolsQuery, TemplateRendersTheConditionsOnOneLine) {
  KVQ_REQUIRE_SERVERS();
  auto set = connect_databases(DirectConnectionDescriptor{std::nullopt, test::server(DbKind::StarRocks)});
  ASSERT_TRUE(set);
  auto prepared = run_sql_template(*set, "", kPairPoolsStarRocksSql);
  ASSERT_TRUE(prepared);
  const auto text = [](std::string_view v) { return TemplateValue::of(serial::Value::text(v)); };
  auto symbols = render_sql_template(*prepared, {{"token0_symbol", text("WETH")}, {"token1_symbol", text("USDC")}});
  ASSERT_TRUE(symbols);
  EXPECT_TRUE(symbols->statement.ends_with(
      "where ((t0_symbol = 'WETH') AND (t1_symbol = 'USDC')) OR ((t1_symbol = 'WETH') AND (t0_symbol = 'USDC'))\n"
      "order by pool\n"))
      << symbols->statement;
  auto one = render_sql_template(*prepared, {{"token0_address", text(std::string(40, 'a'))}});
  ASSERT_TRUE(one);
  const std::string lower = "lower('0x" + std::string(40, 'a') + "')";
  EXPECT_TRUE(one->statement.ends_with("where ((t0 = " + lower + ")) OR ((t1 = " + lower + "))\norder by pool\n"))
      << one->statement;
}

}  // namespace
}  // namespace kvq::market_data
