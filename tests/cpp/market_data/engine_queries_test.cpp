// The engine's block and token operations waited on through the simulator runtime,
// against the test services: both paths give the fixture rows, and the recorded
// answer serves the next identical call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvq/market_data/engine_access/simulator_runtime.hpp"
#include "kvq/market_data/engine_access/tessarul_data_source.hpp"
#include "kvq/serial/io.hpp"
#include "market_data/graphql_server.hpp"
#include "market_data/scratch_dir.hpp"
#include "market_data/shown_result.hpp"
#include "market_data/test_servers.hpp"

namespace kvq::market_data {
namespace {

using test::shown;

const std::string kUsdcAddressText =
    R"({"address":"0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48","name":"USD Coin","symbol":"USDC","decimals":6,)"
    R"("verified":true})";
// Both bounds of the interval are inclusive: asking for 16999999 to 17000001 gives three blocks.
const std::string kBlocks =
    R"([{"number":16999999,"timestamp":"2023-04-07T23:57:59Z"},{"number":17000000,"timestamp":"2023-04-07T23:58:11Z"},)"
    R"({"number":17000001,"timestamp":"2023-04-07T23:58:23Z"}])";

TEST(EngineQueries, BothPathsThroughTheRuntimeGiveTheFixtureRowsAndRecordThem) {
  KVQ_REQUIRE_SERVERS();
  KVQ_REQUIRE_GRAPHQL_SERVER();
  const auto runtime = simulator_runtime();
  ASSERT_TRUE(runtime) << runtime.error().to_string();
  DirectConnectionDescriptor databases;
  // The SQL path needs only this database, which answers both the token and the blocks query.
  databases.starrocks = test::server(DbKind::StarRocks);

  // Tokens and blocks have their own connections because the GraphQL path uses a separate endpoint
  // for each query, while SQL uses one descriptor for both.
  struct Path {
    const char* name;
    ConnectionDescriptor tokens;
    ConnectionDescriptor blocks;
  };
  const Path paths[] = {
      {"GraphQL", *test::graphql_endpoint("token_info_usdc"), *test::graphql_endpoint("blocks_from_interval")},
      {"SQL", databases, databases},
  };
  for (const auto& path : paths) {
    // A new cache for each path, so the SQL path cannot be served by what the GraphQL path
    // recorded.
    testing::ScratchDir cache;
    CacheLoggerSettings settings;
    settings.cache_dir = cache.path();
    // Captures settings by reference: the switch to Read further down takes effect in the sources
    // built after it.
    const auto source = [&](const ConnectionDescriptor& connection) {
      return TessarulDataSource(std::make_shared<const TessarulConfig>(TessarulConfig{settings, connection}));
    };
    const auto token = [&](const TessarulDataSource& data) {
      return shown(runtime->block_on([&] { return data.token_info_task(std::string("USDC")); }));
    };
    const auto blocks = [&](const TessarulDataSource& data) {
      // The bounds are typed as std::uint64_t to ask by block number; the same operation also
      // takes timestamps.
      return shown(runtime->block_on(
          [&] { return data.blocks_from_interval_cached(std::uint64_t{16999999}, std::uint64_t{17000001}); }));
    };
    // The first calls run under the default cache action, which records their answers, as the
    // entries below show.
    EXPECT_EQ(token(source(path.tokens)), kUsdcAddressText) << path.name;
    EXPECT_EQ(blocks(source(path.blocks)), kBlocks) << path.name;
    // Names from the independent hash of make_cache_names.py.
    EXPECT_EQ(cache.entries(),
              (std::vector<std::string>{"blocks_from_interval-E830F8E105313886", "token_info-1D6F444AC248CC64"}))
        << path.name;

    // The recorded answers, with nothing listening.
    settings.cache_action = CacheAction::Read;
    // One GraphQL endpoint stands in for both paths here. Answers recorded over SQL are found
    // through it as well, since the file names come from the call and not from the connection.
    const ConnectionDescriptor stopped = EndpointDescriptor{"https://127.0.0.1:1/graphql", std::nullopt};
    EXPECT_EQ(token(source(stopped)), kUsdcAddressText) << path.name;
    EXPECT_EQ(blocks(source(stopped)), kBlocks) << path.name;
  }
}

}  // namespace
}  // namespace kvq::market_data
