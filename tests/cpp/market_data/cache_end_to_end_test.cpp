// Record, replay and verify of one query against the GraphQL stand-in: the cached
// call with the real client as its live query.
#include <gtest/gtest.h>

#include <regex>

#include "kvq/market_data/cache/cache_result.hpp"
#include "kvq/market_data/cache/cached_queries.hpp"
#include "kvq/market_data/queries/uniswap_v3_slot0/slot0_query.hpp"
#include "kvq/market_data/transport/graphql_exchange.hpp"
#include "kvq/market_data/transport/graphql_variables.hpp"
#include "market_data/captured_log.hpp"
#include "market_data/graphql_server.hpp"
#include "market_data/scratch_dir.hpp"

namespace kvq::market_data {
namespace {

using Slot0Data = GraphQlData<"uniswapV3PoolSlot0Data", std::optional<GQlUniswapV3PoolSlot0Data>>;
using Result = std::expected<cached::UniswapV3PoolSlot0DataResult, ErrorChain>;
// `$contract` is required and `$at` may be null, so the `std::nullopt` that live_slot0 passes for
// the second variable is a legal request.
constexpr const char* kSlot0QueryOneLine = "query($contract: String!, $at: String) { uniswapV3PoolSlot0Data }";

// The live query of the slot0 call, on the endpoint that answers with `fixture`.
Result live_slot0(const EndpointDescriptor& endpoint, int& calls) {
  // Counted before the request goes out, so a call that fails counts too.
  ++calls;
  auto data = run_graphql_query<Slot0Data>(endpoint, kSlot0QueryOneLine, ContractAtVariables{"0xab", std::nullopt});
  if (!data) return std::unexpected(std::move(data.error()));
  const auto& twin = data->data.value;
  // A null field is a successful answer without a record: the result holds an empty optional,
  // which callers can tell apart from an error.
  if (!twin) return std::optional<UniswapV3PoolSlot0Data>{};
  auto record = slot0_from_twin(*twin);
  if (!record) return std::unexpected(std::move(record.error()));
  return std::optional<UniswapV3PoolSlot0Data>(std::move(*record));
}

// gtest builds a new fixture for each test, so the folder and the call count start fresh. Within a
// test the arguments stay the same, so repeated calls meet at the same entry.
class RecordReplayVerify : public ::testing::Test {
 protected:
  void SetUp() override {
    KVQ_REQUIRE_GRAPHQL_SERVER();
    testing::start_capture();
    settings_.cache_dir = dir_.path();
    args_ = *cached::uniswap_v3_pool_slot0_data(Asset{}, std::nullopt);
  }

  // The live query goes in as a callable, so cache_result decides whether it runs. `live_calls_`
  // grows only when it does, which is how the tests tell a stored answer from a fetched one.
  Result call(CacheAction action, const EndpointDescriptor& endpoint) {
    settings_.cache_action = action;
    return cache_result<cached::UniswapV3PoolSlot0DataResult>(settings_, cached::kUniswapV3PoolSlot0Data, args_,
                                                              [&] { return live_slot0(endpoint, live_calls_); });
  }

  testing::ScratchDir dir_;
  CacheLoggerSettings settings_;
  std::string args_;
  int live_calls_ = 0;
  // Nothing listens on port 1: a call that reached it would fail.
  const EndpointDescriptor stopped_{"https://127.0.0.1:1/slot0", std::nullopt};
};

TEST_F(RecordReplayVerify, WriteThenReadWithTheServerStopped) {
  for (auto format : {CacheFormat::MessagePack, CacheFormat::JSON}) {
    // An entry's name comes from the call and its arguments, not from the format, so in a shared
    // folder the second pass would meet the first one's file.
    testing::ScratchDir dir;
    settings_.cache_dir = dir.path();
    settings_.cache_format = format;
    auto recorded = call(CacheAction::Write, *test::graphql_endpoint("slot0"));
    ASSERT_TRUE(recorded.has_value()) << recorded.error().to_string();
    ASSERT_TRUE(recorded->has_value());
    EXPECT_EQ((*recorded)->block_number, 17000000u);
    // Falling back to the live query would fail on this endpoint, so a value here can only have
    // come from the file.
    auto hit = call(CacheAction::TryRead, stopped_);
    ASSERT_TRUE(hit.has_value()) << hit.error().to_string();
    EXPECT_EQ(*hit, *recorded);

    auto replayed = call(CacheAction::Read, stopped_);
    ASSERT_TRUE(replayed.has_value()) << replayed.error().to_string();
    EXPECT_EQ(*replayed, *recorded);
  }
  // One live call for the write in each of the two formats; the four reads add none.
  EXPECT_EQ(live_calls_, 2);
}

TEST_F(RecordReplayVerify, VerifyAgainstAChangedServerLeavesTheTwoRecords) {
  ASSERT_TRUE(call(CacheAction::Write, *test::graphql_endpoint("slot0")).has_value());
  const std::string file = cache_file_name(cached::kUniswapV3PoolSlot0Data, args_);
  const std::string stored = testing::read_file(dir_ / file);

  // The server still gives the recorded answer, so the folder must hold the entry alone.
  EXPECT_TRUE(call(CacheAction::Verify, *test::graphql_endpoint("slot0")).has_value());
  EXPECT_EQ(dir_.entries(), std::vector<std::string>{file});

  auto changed = call(CacheAction::Verify, *test::graphql_endpoint("slot0_changed"));
  ASSERT_TRUE(changed.has_value()) << changed.error().to_string();
  EXPECT_EQ((*changed)->tick, -201200);
  const auto names = dir_.entries();
  // The listing is sorted: the entry's name is a prefix of the other two and comes first, then
  // `.call.json` before `.ref.json`.
  ASSERT_EQ(names.size(), 3u);
  std::smatch id;
  // The eight hex digits are captured because both records of one mismatch must carry the same id.
  ASSERT_TRUE(std::regex_match(names[1], id, std::regex(file + R"(\.mismatch_([0-9A-F]{8})\.call\.json)"))) << names[1];
  EXPECT_EQ(names[2], file + ".mismatch_" + id[1].str() + ".ref.json");
  EXPECT_EQ(testing::read_file(dir_ / file), stored);
}

TEST_F(RecordReplayVerify, TryReadFallsBackToLiveOnAMissingFile) {
  auto fetched = call(CacheAction::TryRead, *test::graphql_endpoint("slot0"));
  ASSERT_TRUE(fetched.has_value()) << fetched.error().to_string();
  EXPECT_EQ(live_calls_, 1);
  // A miss under TryRead returns the live answer without storing it, so the next call misses
  // again.
  EXPECT_EQ(dir_.entries(), std::vector<std::string>{});

  // A live failure travels up unchanged.
  auto down = call(CacheAction::TryRead, stopped_);
  ASSERT_FALSE(down.has_value());
  EXPECT_EQ(down.error().messages().front(), "Failed to send request");
}

}  // namespace
}  // namespace kvq::market_data
