// The Compound v2 cached entry points: recorded from the GraphQL stand-in, replayed
// with nothing listening, in both cache formats.
#include <gtest/gtest.h>

#include "kvq/market_data/cache/compound_v2_cached.hpp"
#include "market_data/compound_v2_markets.hpp"
#include "market_data/graphql_server.hpp"
#include "market_data/scratch_dir.hpp"
#include "market_data/shown_result.hpp"

namespace kvq::market_data {
namespace {

using test::shown;
using testing::kCompoundDai;
using testing::kCompoundEth;

// Each entry point once, on the endpoint that answers with its fixture ("" for the
// `stopped` one), its result shown as JSON.
std::vector<std::string> call_all(TessarulConfig config,
                                  const std::function<EndpointDescriptor(const char*)>& endpoint) {
  // Sets the endpoint on the one config and returns a copy of it, so a call gets its own config
  // while the cache settings stay the same throughout.
  const auto with = [&](const char* fixture) {
    config.connection_descriptor = endpoint(fixture);
    return config;
  };
  const std::vector<Asset> markets{kCompoundEth};
  // The caller relies on this order: it expects null at 3 and 6, the two _null fixtures. The
  // endpoint plays no part in finding an entry, as the replay uses another one, so two calls of
  // the same function must differ in their arguments, here std::nullopt against 1 and false
  // against true.
  return {
      shown(compound_v2_globals_cached(with("cv2_globals"), std::uint64_t{12}, std::nullopt)),
      shown(compound_v2_market_list_cached(with("cv2_market_list"))),
      shown(compound_v2_market_borrow_index_cached(with("cv2_borrow_index"), kCompoundDai, "AccrueInterest",
                                                   std::nullopt)),
      shown(compound_v2_market_borrow_index_cached(with("cv2_borrow_index_null"), kCompoundDai, "AccrueInterest",
                                                   std::uint64_t{1})),
      shown(compound_v2_market_calls_cached(with("cv2_market_calls"), markets, std::uint64_t{12000000}, std::nullopt,
                                            std::nullopt, std::nullopt)),
      shown(compound_v2_market_snapshot_cached(with("cv2_market_snapshot"), kCompoundEth, false, std::nullopt)),
      shown(compound_v2_market_snapshot_cached(with("cv2_market_snapshot_null"), kCompoundEth, true, std::nullopt)),
  };
}

TEST(CompoundV2Cached, WriteThenReadWithTheServiceStopped) {
  KVQ_REQUIRE_GRAPHQL_SERVER();
  const auto live = [](const char* fixture) { return *test::graphql_endpoint(fixture); };
  // Nothing listens on port 1: a call that reached it would fail.
  const auto stopped = [](const char*) { return EndpointDescriptor{"https://127.0.0.1:1/none", std::nullopt}; };
  for (auto format : {CacheFormat::MessagePack, CacheFormat::JSON}) {
    // A new directory per format, so the entry count and the replay below see only what this round
    // recorded.
    testing::ScratchDir dir;
    TessarulConfig config;
    config.settings.cache_dir = dir.path();
    config.settings.cache_format = format;
    config.settings.cache_action = CacheAction::Write;
    const auto recorded = call_all(config, live);
    for (const auto& r : recorded) EXPECT_FALSE(r.starts_with("error")) << r;
    EXPECT_EQ(recorded[3], "null");
    EXPECT_EQ(recorded[6], "null");
    // A null result gets an entry like the others, which makes seven files for seven calls.
    EXPECT_EQ(dir.entries().size(), recorded.size());

    // Only the action and the endpoints change for the second round. Nothing answers now, so equal
    // results must come from the entries, and both formats must give back the same JSON as the
    // live answers.
    config.settings.cache_action = CacheAction::Read;
    EXPECT_EQ(call_all(config, stopped), recorded);
  }
}

TEST(CompoundV2Cached, FailuresAreNotCached) {
  KVQ_REQUIRE_GRAPHQL_SERVER();
  testing::ScratchDir dir;
  TessarulConfig config;
  config.settings.cache_dir = dir.path();
  // This answer arrives and fails only when its columns are checked, so the failure comes after
  // the service has replied; the empty directory at the end shows that no entry was left.
  config.connection_descriptor = *test::graphql_endpoint("cv2_globals_unequal");
  EXPECT_TRUE(shown(compound_v2_globals_cached(config, std::nullopt, std::nullopt))
                  .starts_with("error: compoundV2Globals columns of unequal length"));
  // A refused event type fails before anything runs.
  EXPECT_EQ(shown(compound_v2_market_borrow_index_cached(config, kCompoundDai, "a(b", std::nullopt)),
            "error: Event type 'a(b' may not contain ',', '(' or ')'");
  EXPECT_TRUE(dir.entries().empty());
}

}  // namespace
}  // namespace kvq::market_data
