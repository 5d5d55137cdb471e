// The example simulation's recorded market data (examples/market_data_cache) serves
// every call it makes in Read mode, with no service to reach: the configuration names
// an endpoint where nothing listens, so a call that went live would fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <sstream>

#include "kvq/market_data/cache/cache_file.hpp"
#include "kvq/market_data/cache/cached_queries.hpp"
#include "kvq/serial/io.hpp"
#include "market_data/example_calls.hpp"
#include "market_data/scratch_dir.hpp"

namespace kvq::market_data {
namespace {

std::string examples_dir() {
  const char* fixtures = std::getenv("KVQ_FIXTURES");
  return std::string(fixtures ? fixtures : "tests/fixtures") + "/../../examples";
}

// The call texts of a call log's CALL lines, each with its outcome.
std::vector<std::string> calls_of(const std::string& log) {
  static const std::regex call(R"(: CALL (.*) -> Success in \d+_ms \[(\w+) )");
  std::vector<std::string> calls;
  std::istringstream in(log);
  std::smatch m;
  for (std::string line; std::getline(in, line);)
    calls.push_back(std::regex_search(line, m, call) ? m[1].str() + " " + m[2].str() : line);
  return calls;
}

TEST(ExampleCache, ServesEveryCallOfTheExampleInReadMode) {
  testing::ScratchDir dir;
  CacheLoggerSettings settings;
  settings.cache_dir = examples_dir() + "/market_data_cache";
  settings.cache_action = CacheAction::Read;
  settings.log_file = dir / "calls.log";
  const auto config = std::make_shared<const TessarulConfig>(
      TessarulConfig{settings, EndpointDescriptor{"https://127.0.0.1:1/graphql", std::nullopt}});

  const auto answers = testing::run_example_calls(config);
  ASSERT_TRUE(answers) << answers.error().to_string();
  ASSERT_TRUE(answers->weth && answers->usdc);
  EXPECT_EQ(answers->weth->address, testing::example_address("0xc02aaa39b223fe8d0a0e5c4f27ead9083c756cc2"));
  EXPECT_EQ(answers->weth->decimals, 18);
  EXPECT_EQ(answers->usdc->address, testing::example_address("0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48"));
  EXPECT_EQ(answers->usdc->decimals, 6);

  ASSERT_EQ(answers->blocks.size(), 50u);
  EXPECT_EQ(answers->blocks.front().number, testing::kExampleFirstBlock);
  EXPECT_EQ(answers->blocks.back().number, testing::kExampleLastBlock);
  EXPECT_EQ(answers->blocks.front().timestamp, *sim::parse_rfc3339("2023-04-07T23:58:11Z"));
  EXPECT_TRUE(std::ranges::is_sorted(answers->blocks, {}, &BlockInfo::timestamp));

  ASSERT_TRUE(answers->pool_005 && answers->pool_030);
  EXPECT_EQ(answers->pool_005->fee_tier.to_string(), "0.0500000000000");
  EXPECT_EQ(answers->pool_030->fee_tier.to_string(), "0.3000000000000");
  EXPECT_EQ(answers->pair_pool->pool_address, testing::example_address("0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640"));

  // The pool's rates over the two windows: the price in force before the first block,
  // then each block's last swap; the second window holds only the price in force.
  ASSERT_TRUE(answers->first_rates && answers->second_rates);
  EXPECT_EQ(serial::to_json(*answers->first_rates).value(),
            R"([{"timestamp":"2023-04-07T23:57:59Z","block_number":16999999,"exchange_rate":0.0005},)"
            R"({"timestamp":"2023-04-07T23:58:23Z","block_number":17000001,"exchange_rate":0.0005580393833948509},)"
            R"({"timestamp":"2023-04-08T00:00:11Z","block_number":17000010,"exchange_rate":1e-12}])");
  EXPECT_EQ(serial::to_json(*answers->second_rates).value(),
            R"([{"timestamp":"2023-04-08T00:00:11Z","block_number":17000010,"exchange_rate":1e-12}])");

  // The same calls as the recording, in its order, each read from its file.
  auto recorded = calls_of(testing::read_file(settings.cache_dir.value() + "/calls.log"));
  for (auto& c : recorded) c = std::regex_replace(c, std::regex(" Write$"), " Read");
  EXPECT_EQ(calls_of(testing::read_file(dir / "calls.log")), recorded);
}

TEST(ExampleCache, AnEditedEntryIsRefused) {
  testing::ScratchDir dir;
  const std::string name = "token_info-1D6F444AC248CC64";  // USDC
  std::string bytes = testing::read_file(examples_dir() + "/market_data_cache/" + name);
  const auto at = bytes.find("\"decimals\": 6");
  ASSERT_NE(at, std::string::npos);
  bytes[at + 12] = '7';
  testing::write_file(dir / name, bytes);
  auto usdc =
      read_cache_file<cached::TokenInfoResult>("token_info(blockchain = Ethereum, descriptor = USDC)", dir / name);
  ASSERT_FALSE(usdc);
  EXPECT_EQ(usdc.error().to_string(),
            "corrupt cache entry '" + (dir / name) + "': its payload does not match its digest");
}

}  // namespace
}  // namespace kvq::market_data
