// The engine's cached market-data calls: every cache action ends in the engine's
// `Generic` error showing the data library's outermost message, the CALL line shows
// the outcome of the action, and the call texts name the cache files.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "kvq/market_data/engine_access/cached_call.hpp"
#include "kvq/market_data/engine_access/tessarul_data_source.hpp"
#include "market_data/scratch_dir.hpp"
#include "market_data/text_values.hpp"

namespace kvq::market_data {
namespace {

using testing::at;

// The call for WETH by address (given in mixed case), and its cache file name from the
// independent hash of make_cache_names.py.
constexpr const char* kWethCall =
    "token_info(blockchain = Ethereum, descriptor = 0xc02aaa39b223fe8d0a0e5c4f27ead9083c756cc2)";
// The hash is taken over the call's text, so this name belongs to kWethCall as it is spelled
// above; changing either one alone breaks the pair.
constexpr const char* kWethFile = "token_info-32BDB68CA3CAC8E5";

// The log and the cache have separate scratch directories, so cache_.entries() can be compared
// with an exact list in which the log never appears. The correlation id "t" is what the expected
// log lines show as "[t]".
class EngineCachedCall : public ::testing::Test {
 protected:
  EngineCachedCall() {
    settings_.cache_dir = cache_.path();
    settings_.log_file = dir_ / "calls.log";
    settings_.correlation_id = "t";
  }

  // A data source over this test's settings; nothing listens on port 1, so a live
  // call fails at once.
  TessarulDataSource source(CacheAction action) {
    // The action has to be stored before the configuration is built from settings_, as the data
    // source works from that configuration.
    settings_.cache_action = action;
    return TessarulDataSource(std::make_shared<const TessarulConfig>(
        TessarulConfig{settings_, EndpointDescriptor{"https://127.0.0.1:1/graphql", std::nullopt}}));
  }

  // The call log's lines, with times, durations and the cache directory blanked.
  std::vector<std::string> log_lines() const {
    std::vector<std::string> out;
    std::istringstream in(testing::read_file(dir_ / "calls.log"));
    for (std::string line; std::getline(in, line);) {
      // For example, "[t] 2023-04-07T23:58:11Z: CALL" becomes "[t] T: CALL".
      line = std::regex_replace(line, std::regex(R"(\] \S+Z: )"), "] T: ");
      line = std::regex_replace(line, std::regex(R"( in \d+_ms)"), " in N_ms");
      // The pattern starts with a space, so it shortens the path in the closing brackets ("[Read
      // <dir>/name]" to "[Read name]") but leaves the path quoted inside an error message whole,
      // as read_error expects it.
      line = std::regex_replace(line, std::regex(" " + cache_.path() + "/"), " ");
      out.push_back(line);
    }
    return out;
  }

  testing::ScratchDir dir_;
  testing::ScratchDir cache_;
  CacheLoggerSettings settings_;
  // Parsing to bytes drops the letter case, which is why kWethCall shows the address in lower
  // case.
  const TokenDescriptor weth_ = core::EthAddress::from_str("0xC02aaA39b223FE8D0A0e5C4F27eAD9083C756Cc2")->to_bytes();
};

// The error shows its whole chain; the call log keeps its outermost message.
TEST_F(EngineCachedCall, EveryFailureIsGenericWithTheOutcomeOfItsAction) {
  // The `/` binds before the `+`, so the cache path is joined first and then set between the
  // quotes.
  const std::string read_error =
      "Error reading cache file '" + cache_ / kWethFile + "': No such file or directory (os error 2) " + kWethCall;
  // Three messages of the chain joined by ": "; the CALL line shows just the first, "Failed to
  // send request".
  const std::string refused =
      "Failed to send request: GraphQL service https://127.0.0.1:1: could not connect: Failed to connect to "
      "127.0.0.1 port 1 after N ms: Couldn't connect to server";
  const std::string will = std::string("[t] T: WILL CALL ") + kWethCall;
  const std::string call = std::string("[t] T: CALL ") + kWethCall + " -> Failure(";
  struct Case {
    CacheAction action;
    std::string error;
    std::vector<std::string> lines;
  };
  // With an empty cache and no service, Cache, Write and TryRead all end in the refused
  // connection, but TryRead's outcome is None where the other two show Write. Read and Verify end
  // in the missing file instead, and Verify alone logs a WILL CALL line first.
  const std::vector<Case> cases = {
      {CacheAction::Cache, refused, {call + "Failed to send request) in N_ms [Write " + kWethFile + "]"}},
      {CacheAction::Write, refused, {call + "Failed to send request) in N_ms [Write " + kWethFile + "]"}},
      {CacheAction::Read, read_error, {call + read_error + ") in N_ms [Read " + kWethFile + "]"}},
      {CacheAction::TryRead, refused, {call + "Failed to send request) in N_ms [None " + kWethFile + "]"}},
      {CacheAction::Verify, read_error, {will, call + read_error + ") in N_ms [Read " + kWethFile + "]"}},
  };
  for (const auto& c : cases) {
    // Emptied for each case, so that log_lines() holds the lines of this action alone.
    testing::write_file(dir_ / "calls.log", "");
    const auto result = source(c.action).token_info_task(weth_);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), sim::SimulatorError::Kind::Generic);
    EXPECT_EQ(std::regex_replace(result.error().to_string(), std::regex(R"(after \d+ ms)"), "after N ms"),
              "Generic error: " + c.error);
    EXPECT_EQ(log_lines(), c.lines) << static_cast<int>(c.action);
    // A failed call records nothing, not even under Write, so the next case also starts from an
    // empty cache.
    EXPECT_TRUE(cache_.entries().empty());
  }
}

TEST_F(EngineCachedCall, RecordedAnswersAreServedWithoutTheServiceUnderReadAndCache) {
  const TokenInfo weth{std::get<core::EthAddr>(weth_), "Wrapped Ether", "WETH", 18, true};
  // The payload is an optional, the result type of the token call. This entry is MessagePack and
  // the blocks entry JSON, yet no format is named when they are read back.
  write_cache_file(kWethCall, cache_ / kWethFile, 0, std::optional<TokenInfo>(weth), CacheFormat::MessagePack);
  const std::vector<BlockInfo> blocks{{17000000, at("2023-04-07T23:58:11Z")}};
  // The limit and offset that the call below leaves out still appear in the text as None, and so
  // count towards the file name.
  const std::string blocks_call =
      "blocks_from_interval(blockchain = Ethereum, begin = Some(Timestamp(2023-04-07T23:58:11.001Z)), end = None, "
      "limit = None, offset = None)";
  const std::string blocks_file = "blocks_from_interval-EBF375A60D5062EC";
  write_cache_file(blocks_call, cache_ / blocks_file, 0, blocks, CacheFormat::JSON);

  for (const auto action : {CacheAction::Read, CacheAction::Cache}) {
    const auto data = source(action);
    const auto token = data.token_info_task(weth_);
    ASSERT_TRUE(token) << token.error().to_string();
    EXPECT_EQ(*token, std::optional<TokenInfo>(weth));
    const auto read = data.blocks_from_interval_cached(at("2023-04-07T23:58:11.001Z"), std::nullopt);
    ASSERT_TRUE(read) << read.error().to_string();
    // The recorded block is 1 ms older than the requested begin (23:58:11 against 23:58:11.001)
    // and still comes back: a recorded answer is served as it stands, not filtered again.
    EXPECT_EQ(*read, blocks);
  }
  EXPECT_EQ(cache_.entries(), (std::vector<std::string>{blocks_file, kWethFile}));
}

TEST_F(EngineCachedCall, RefusedArgumentTextIsGenericAndNoCallIsMade) {
  int live_calls = 0;
  const auto config = source(CacheAction::Cache).config();
  // A comma also separates the arguments of a call text, and "WETH,USDC" is refused for its text.
  // The lambda would succeed if it ran, so a missed refusal shows up as a result as well as in
  // live_calls.
  const auto result = cached_call<cached::TokenInfoResult>(
      config, cached::kTokenInfo, cached::token_info(Blockchain::Ethereum, std::string("WETH,USDC")),
      [&](const ConnectionDescriptor&) -> std::expected<cached::TokenInfoResult, ErrorChain> {
        ++live_calls;
        return std::nullopt;
      });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), sim::SimulatorError::Kind::Generic);
  EXPECT_EQ(live_calls, 0);
  // The refusal comes before any logging, so the log file is not even created.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "calls.log"));
}

// "Failed to send request" alone would not say what failed.
TEST(GenericError, ShowsTheWholeChainOfTheDataLibrarysError) {
  // context() puts its message outside the one already there, so the later text is shown first.
  const auto error = generic_error(ErrorChain("connection refused").context("Failed to send request"));
  EXPECT_EQ(error.to_string(), "Generic error: Failed to send request: connection refused");
  EXPECT_EQ(error.debug(), "Generic(Failed to send request: connection refused)");
}

}  // namespace
}  // namespace kvq::market_data
