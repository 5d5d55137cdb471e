// The historical clock's block source: the cached block call it makes (its call text
// and cache file name are golden), its two kinds of failure, and the clock built on it
// against the test database and from a recorded cache with no server at all.
#include <gtest/gtest.h>

#include <memory>

#include "kvq/market_data/cache/cache_file.hpp"
#include "kvq/market_data/engine_access/tessarul_block_source.hpp"
#include "kvq/sim/simulation_period.hpp"
#include "market_data/scratch_dir.hpp"
#include "market_data/test_servers.hpp"
#include "market_data/text_values.hpp"

namespace kvq::market_data {
namespace {

using testing::at;

// The clock's call for blocks 17,000,000 to 17,000,050, and its cache file name from the
// independent hash of make_cache_names.py.
constexpr const char* kCallText =
    "blocks_from_interval(blockchain = Ethereum, begin = Some(BlockNumber(16999999)), "
    "end = Some(BlockNumber(17000050)), limit = None, offset = None)";
constexpr const char* kCacheFile = "blocks_from_interval-8C2AE58466113A8C";
// The same for the instants 2023-04-07T23:58:11Z to 2023-04-08T00:00:00.250Z.
constexpr const char* kTimeCallText =
    "blocks_from_interval(blockchain = Ethereum, begin = Some(Timestamp(2023-04-07T23:58:11Z)), "
    "end = Some(Timestamp(2023-04-08T00:00:00.250Z)), limit = None, offset = None)";
constexpr const char* kTimeCacheFile = "blocks_from_interval-D7DFEADDD487DB53";

const sim::SimulationPeriod kByBlocks{sim::BlockRange{17000000, 17000050}, false};
const sim::SimulationPeriod kByTime{sim::TimestampRange{at("2023-04-07T23:58:11Z"), at("2023-04-08T00:00:00.250Z")},
                                    true};

class BlockSourceTest : public ::testing::Test {
 protected:
  BlockSourceTest() {
    settings_.log_file = dir_ / "calls.log";
    settings_.correlation_id = "t";
  }

  // A block source over this test's settings and `connection`.
  TessarulBlockSource source(ConnectionDescriptor connection) {
    auto config = std::make_shared<const TessarulConfig>(TessarulConfig{settings_, std::move(connection)});
    return TessarulBlockSource([config] { return TessarulDataSource(config); });
  }

  std::string log() const { return testing::read_file(dir_ / "calls.log"); }

  testing::ScratchDir dir_;
  testing::ScratchDir cache_;
  CacheLoggerSettings settings_;
  // Nothing listens on port 1: a live call fails at once.
  const ConnectionDescriptor stopped_ = EndpointDescriptor{"https://127.0.0.1:1/blocks", std::nullopt};
};

TEST_F(BlockSourceTest, ReadModeServesTheClockFromTheCacheWithNoServer) {
  const std::vector<BlockInfo> recorded{{16999999, at("2023-04-07T23:57:59Z")},
                                        {17000000, at("2023-04-07T23:58:11Z")},
                                        {17000001, at("2023-04-07T23:58:23Z")}};
  write_cache_file(kCallText, cache_ / kCacheFile, 0, recorded, CacheFormat::MessagePack);
  write_cache_file(kTimeCallText, cache_ / kTimeCacheFile, 0, recorded, CacheFormat::JSON);
  settings_.cache_dir = cache_.path();
  settings_.cache_action = CacheAction::Read;
  auto blocks = source(stopped_);

  auto by_blocks = sim::from_period(kByBlocks, blocks);
  ASSERT_TRUE(by_blocks) << by_blocks.error().to_string();
  EXPECT_EQ(by_blocks->start_block, 17000000u);
  const auto& table = std::get<sim::TessarulBlockProvider>(by_blocks->block_provider).cache;
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[2], (sim::BlockInfo{17000001, at("2023-04-07T23:58:23Z")}));

  auto by_time = sim::from_period(kByTime, blocks);
  ASSERT_TRUE(by_time) << by_time.error().to_string();
  EXPECT_EQ(by_time->start_block, 17000000u);

  const std::string lines = log();
  EXPECT_NE(lines.find(std::string("CALL ") + kCallText + " -> Success in "), std::string::npos) << lines;
  EXPECT_NE(lines.find(std::string("[Read ") + (cache_ / kCacheFile) + "]\n"), std::string::npos) << lines;
  EXPECT_NE(lines.find(std::string("[Read ") + (cache_ / kTimeCacheFile) + "]\n"), std::string::npos) << lines;
  EXPECT_EQ(lines.find("WILL CALL"), std::string::npos);
}

TEST_F(BlockSourceTest, FailuresAreTessarulBeforeTheCallAndGenericInIt) {
  // No configuration: nothing is described or logged.
  TessarulBlockSource unconfigured([] {
    return std::expected<TessarulDataSource, ErrorChain>(std::unexpected(ErrorChain("Tessarul error: no file")));
  });
  auto missing = unconfigured.blocks_between(std::uint64_t{1}, std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(), "Tessarul error: Tessarul error: no file");

  // A failed live query: the error names the service, the CALL line records its
  // outermost message, no cache file is left.
  settings_.cache_dir = cache_.path();
  auto blocks = source(stopped_);
  auto failed = blocks.blocks_between(std::uint64_t{16999999}, sim::BlockOrTimestamp{std::uint64_t{17000050}});
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().to_string().starts_with(
      "Generic error: Failed to send request: GraphQL service https://127.0.0.1:1: could not connect: "))
      << failed.error().to_string();
  ASSERT_NE(failed.error().simulator_error(), nullptr);
  EXPECT_EQ(failed.error().simulator_error()->kind(), sim::SimulatorError::Kind::Generic);
  EXPECT_NE(log().find(std::string("CALL ") + kCallText + " -> Failure(Failed to send request) in "), std::string::npos)
      << log();
  EXPECT_TRUE(cache_.entries().empty());
  // Read with no file: what the cache holds of the chain's blocks, then the read
  // error, and still no live call.
  settings_.cache_action = CacheAction::Read;
  auto unread = source(stopped_).blocks_between(std::uint64_t{1}, std::nullopt);
  ASSERT_FALSE(unread);
  EXPECT_EQ(unread.error().to_string(),
            "expected a period the recorded cache answers, asked as it was recorded: the cache '" + cache_.path() +
                "' has no entry for the blocks from block 1; it holds no blocks");
  ASSERT_EQ(unread.error().chain().size(), 2u);
  EXPECT_TRUE(unread.error().chain()[1].starts_with("Generic error: ")) << unread.error().alternate();
  EXPECT_EQ(unread.error().alternate().find("Failed to send request"), std::string::npos);
  ASSERT_NE(unread.error().simulator_error(), nullptr);
  EXPECT_EQ(unread.error().simulator_error()->kind(), sim::SimulatorError::Kind::Generic);
}

TEST_F(BlockSourceTest, CachesTheDatabaseAnswerForTheNextClock) {
  KVQ_REQUIRE_SERVERS();
  DirectConnectionDescriptor databases;
  databases.starrocks = test::server(DbKind::StarRocks);
  settings_.cache_dir = cache_.path();
  auto blocks = source(databases);
  for (int round = 0; round < 2; ++round) {
    auto time = sim::from_period(kByBlocks, blocks);
    ASSERT_TRUE(time) << time.error().to_string();
    const auto& table = std::get<sim::TessarulBlockProvider>(time->block_provider).cache;
    ASSERT_EQ(table.size(), 52u);
    EXPECT_EQ(table.front(), (sim::BlockInfo{16999999, at("2023-04-07T23:57:59Z")}));
    EXPECT_EQ(table.back(), (sim::BlockInfo{17000050, at("2023-04-08T00:08:35Z")}));
  }
  EXPECT_EQ(cache_.entries(), std::vector<std::string>{kCacheFile});
  const std::string lines = log();
  const auto write = lines.find("[Write ");
  ASSERT_NE(write, std::string::npos) << lines;
  EXPECT_NE(lines.find("[Read ", write), std::string::npos) << lines;

  // By time: the stop instant falls between two blocks; the earlier one is the stop block.
  auto time = sim::from_period(kByTime, blocks);
  ASSERT_TRUE(time) << time.error().to_string();
  EXPECT_EQ(time->start_block, 17000000u);
  EXPECT_EQ(time->stop_block, 17000009u);
}

}  // namespace
}  // namespace kvq::market_data
