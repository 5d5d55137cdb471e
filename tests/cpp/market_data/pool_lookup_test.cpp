/*
 * Checks how the pool with the most value locked is picked from rows, and what the two lookups
 * built on that data answer. The choice itself is tested on rows made in memory, the lookups
 * against the StarRocks test server, and the failures of the historical lookup against a GraphQL
 * server that replays fixtures. Results and errors are turned into one string first, so that a
 * table of cases can hold both. The cache test depends on order: its first lookup must write the
 * files before the connection is taken away.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <cmath>

#include <limits>

#include "kvq/market_data/engine_access/historical_pool_lookup.hpp"
#include "kvq/market_data/engine_access/pool_calls.hpp"
#include "kvq/market_data/engine_access/pool_lookup.hpp"
#include "kvq/serial/io.hpp"
#include "market_data/graphql_server.hpp"
#include "market_data/scratch_dir.hpp"
#include "market_data/test_servers.hpp"
#include "market_data/text_values.hpp"

namespace kvq::market_data {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The order is stricter than < on doubles: {-0.0, 0.0} gives index 1 but {0.0, -0.0} gives 0, so
// -0.0 ranks below 0.0 and the two are no tie. NaN rows are passed over, while -2.0 can still win,
// so the search may not start from a best value of 0.
TEST(PoolLookup, LargestValueLockedWinsTiesGoToTheLastRow) {
  const auto rows_of = [](std::vector<double> tvl) {
    std::vector<UniswapV3TokenPairPoolsRowData> rows(tvl.size());
    for (std::size_t i = 0; i < tvl.size(); ++i) rows[i].total_value_locked_usd = tvl[i];
    return rows;
  };
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::vector<double> tvl;
    int chosen;  // -1: none
  } cases[] = {
      {{}, -1},         {{kNaN, kNaN}, -1},     {{5.0, kNaN, 7.0, 7.0}, 3}, {{-0.0, 0.0}, 1},
      {{0.0, -0.0}, 0}, {{1e300, inf, 3.0}, 1}, {{kNaN, -2.0}, 1},
  };
  for (const auto& c : cases) {
    // The result points into rows, so the vector must outlive the call; subtracting rows.data()
    // turns the pointer back into an index.
    const auto rows = rows_of(c.tvl);
    const auto* chosen = max_tvl_pool(rows, [](const UniswapV3TokenPairPoolsRowData&) { return true; });
    EXPECT_EQ(chosen == nullptr ? -1 : static_cast<int>(chosen - rows.data()), c.chosen);
  }
  const auto rows = rows_of({9.0, 1.0});
  // The filter tells rows apart by address, which works only if it is handed the vector's own
  // elements and not copies.
  const auto* skipped = max_tvl_pool(rows, [&](const UniswapV3TokenPairPoolsRowData& r) { return &r != &rows[0]; });
  EXPECT_EQ(skipped, &rows[1]);
}

class PoolLookupOnStarRocks : public ::testing::Test {
 protected:
  void SetUp() override {
    KVQ_REQUIRE_SERVERS();
    config_.connection_descriptor = DirectConnectionDescriptor{std::nullopt, test::server(DbKind::StarRocks)};
  }
  // GoogleTest builds a new fixture for each test, so a test may change the settings or the
  // connection without affecting the next one.
  TessarulConfig config_;
};

using testing::kUsdcHex;
using testing::kWethHex;

TEST_F(PoolLookupOnStarRocks, GetPoolInfo) {
  // The keys stand in byte order, capitals first, so "spot" can be appended last. The fee tier is
  // a fraction here: 0.0005 is the 0.05 percent that the historical lookup gives for the same
  // pool.
  const std::string pool_005 = R"("TVL":212345678.5,"calibration_param":"max_tvl","fee_tier":0.0005,"pool_address":)"
                               R"("0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640","protocol_name":"amm_uniswap_v3",)";
  // Two failures look alike but differ: "usdc" has rows for its addresses but none with that
  // symbol, while the unknown address has no rows at all. With both addresses bad, token0 is the
  // one reported, so it is checked first.
  struct Case {
    std::string_view token0, token1, address0, address1;
    std::string result;
  } cases[] = {
      {"USDC", "WETH", kUsdcHex, kWethHex, "{" + pool_005 + R"("spot":["USDC","WETH"]})"},
      // The rows hold the pair the other way round; "spot" keeps the order asked.
      {"WETH", "USDC", kWethHex, kUsdcHex, "{" + pool_005 + R"("spot":["WETH","USDC"]})"},
      // Checksummed addresses match the rows' bytes.
      {"USDC", "WETH", "0xA0b86991c6218b36c1d19D4a2e9Eb0cE3606eB48", "0xC02aaA39b223FE8D0A0e5C4F27eAD9083C756Cc2",
       "{" + pool_005 + R"("spot":["USDC","WETH"]})"},
      {"usdc", "WETH", kUsdcHex, kWethHex, "Generic error: No valid pools found for the given token pair"},
      {"USDC", "WETH", kUsdcHex, "0x0000000000000000000000000000000000000009",
       "Generic error: No pools found for the given token pair"},
      {"USDC", "WETH", "a0b86991c6218b36c1d19d4a2e9eb0ce3606eb48", "0xc02a",
       "Generic error: Invalid token0 address: a0b86991c6218b36c1d19d4a2e9eb0ce3606eb48"},
      {"USDC", "WETH", kUsdcHex, "0xc02a", "Generic error: Invalid token1 address: 0xc02a"},
  };
  for (const auto& c : cases) {
    auto r = get_pool_info(config_, c.token0, c.token1, c.address0, c.address1);
    EXPECT_EQ(r ? *serial::to_json(*r) : r.error().to_string(), c.result) << c.address0;
  }
}

// Token addresses are cut to six characters, "0x" and four digits, enough to show which token
// comes first.
std::string describe(const std::expected<HistoricalPoolInfo, sim::SimulatorError>& r) {
  if (!r) return r.error().to_string();
  return fmt::format("{}/{} {} {}..{} fee {} tvl {} reversed {} decimals {}/{}", r->base.as_str(), r->quote.as_str(),
                     r->pool_address.to_string(), r->token_addresses[0].to_string().substr(0, 6),
                     r->token_addresses[1].to_string().substr(0, 6), r->fee_tier.to_string(), r->tvl, r->reversed,
                     r->token_decimals[0], r->token_decimals[1]);
}

TEST_F(PoolLookupOnStarRocks, HistoricalPoolOfAPair) {
  struct Case {
    std::string_view pair;
    std::string result;
  } cases[] = {
      {"USDC/WETH",
       "USDC/WETH 0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640 0xa0b8..0xc02a fee 0.0500000000000 tvl 212345678.5 "
       "reversed false decimals 0/0"},
      // The pool's own token order, marked reversed.
      {"WETH/USDC",
       "USDC/WETH 0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640 0xa0b8..0xc02a fee 0.0500000000000 tvl 212345678.5 "
       "reversed true decimals 0/0"},
      {"BARE/WETH",
       "BARE/WETH 0x00000000000000000000000000000000000ba5e1 0x0000..0xc02a fee 0.3000000000000 tvl 5.5 reversed "
       "false decimals 0/0"},
      {"AAA/BBB", "Spot error: No data source found for pair AAA/BBB"},
  };
  for (const auto& c : cases) {
    auto pair = core::TokenSymbolPair::from_str(c.pair);
    ASSERT_TRUE(pair);
    EXPECT_EQ(describe(cached_pool_info_and_pair_pools(config_, *pair)), c.result) << c.pair;
  }
}

// A second lookup under the cache action "Cache" reads both answers from the files
// the first one wrote, so it needs no database.
TEST_F(PoolLookupOnStarRocks, HistoricalLookupReplaysItsCacheFiles) {
  testing::ScratchDir dir;
  config_.settings.cache_dir = dir.path();
  auto pair = core::TokenSymbolPair::from_str("WETH/USDC");
  const auto first = describe(cached_pool_info_and_pair_pools(config_, *pair));
  // The settings change only after the first text is taken. An empty descriptor names no server,
  // so a matching answer has to come from dir.
  config_.connection_descriptor = DirectConnectionDescriptor{};
  config_.settings.cache_action = CacheAction::Read;
  EXPECT_EQ(describe(cached_pool_info_and_pair_pools(config_, *pair)), first);
}

// Through the GraphQL stand-in, which answers every query of a lookup with one fixture:
// the chosen pool's symbols are checked before its pool information is asked for, and
// an answer without pool information means no data source.
TEST(HistoricalPoolLookup, ChosenPoolMustCarryTokenSymbols) {
  KVQ_REQUIRE_GRAPHQL_SERVER();
  struct Case {
    const char* fixture;
    std::string result;
  } cases[] = {
      {"pair_pools_missing_symbol",
       "Spot error: Pool info missing token symbol: Asset { address: 0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640 }"},
      {"pair_pools_slash_symbol", "Unvalidated field in report: "},
      {"pair_pools_weth_usdc", "Spot error: No data source found for pair WETH/USDC"},
      {"status_503", "Generic error: Request failed with status: 503 Service Unavailable"},
  };
  auto pair = core::TokenSymbolPair::from_str("WETH/USDC");
  for (const auto& c : cases) {
    TessarulConfig config;
    config.connection_descriptor = *test::graphql_endpoint(c.fixture);
    const std::string got = describe(cached_pool_info_and_pair_pools(config, *pair));
    // Only the start is compared, as one case states just the opening words of its error. A pool
    // that was found would begin with its pair, such as USDC/WETH, and match none of the cases.
    EXPECT_TRUE(got.starts_with(c.result)) << got;
  }
}

}  // namespace
}  // namespace kvq::market_data
