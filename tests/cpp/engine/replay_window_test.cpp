// One window of a back-test's replayed calls: each real call becomes the request that
// replays it on the simulated pool, acting for its recipient or for "--unknown--",
// and the window's query, order and failures; the loader's unit factors.
#include <gtest/gtest.h>

#include <future>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/held_worker.hpp"
#include "engine/replay_rows.hpp"
#include "kvq/engine/replay/historical_generator.hpp"
#include "kvq/engine/replay/historical_loader.hpp"
#include "kvq/market_data/cache/cache_result.hpp"
#include "kvq/market_data/queries/uniswap_v3_pool_calls/pool_calls_query.hpp"
#include "kvq/serial/io.hpp"
#include "kvq/sim/address_book.hpp"
#include "market_data/scratch_dir.hpp"
#include "market_data/text_values.hpp"

namespace kvq::engine {
namespace {

using market_data::testing::addr;
using testing::kRecipient;
using testing::kReplayedPoolHex;
using testing::pool_name;
using testing::row;

// Mint and swap name a recipient in their JSON and act for it; burn and collect name none, so
// their sender must be the address derived from "--unknown--". The sender is checked twice, on the
// request itself and as "from" inside the action.
TEST(ReplayedCall, EachCallActsForItsRecipientOrTheUnknownAccount) {
  const std::string unknown = sim::address_from_name("--unknown--").to_string();
  struct Case {
    market_data::UniswapV3PoolCallsRowData row;
    std::string sender;
    std::string action;
  };
  // The arguments mix quoted and bare integers on purpose: tickLower "-60" and tickUpper 60 must
  // both decode to plain ticks.
  const std::vector<Case> cases = {
      {row(7, 1, "mint", R"({"recipient": "0xabababababababababababababababababababab", "amount": "5",
                             "tickLower": "-60", "tickUpper": 60})"),
       std::string(kRecipient),
       "RawMint { from: Some(" + std::string(kRecipient) +
           "), tick: PrefixTick { tick_lower: -60, tick_upper: 60 }, amount: 5, token_id: None }"},
      {row(7, 2, "burn", R"({"amount": "5", "tickLower": "-60", "tickUpper": 60})"), unknown,
       "RawBurn { from: Some(" + unknown + "), tick: PrefixTick { tick_lower: -60, tick_upper: 60 }, amount: 5 }"},
      // The price limit keeps its low 160 bits: 2^160 + 7 gives 7.
      {row(7, 3, "swap", R"({"recipient": "0xabababababababababababababababababababab", "amountSpecified": "-1000",
                             "zeroForOne": true, "sqrtPriceLimitX96": "1461501637330902918203684832716283019655932542983"})"),
       std::string(kRecipient),
       "RawSwap { from: Some(" + std::string(kRecipient) +
           "), zero_for_one: true, amount_specified: -1000, sqrt_price_limit_x96: Some(7) }"},
      {row(7, 4, "collect", R"({"amount0Requested": "1", "amount1Requested": "2", "tickLower": 0, "tickUpper": 10})"),
       unknown,
       "RawCollect { from: Some(" + unknown +
           "), tick: PrefixTick { tick_lower: 0, tick_upper: 10 }, amount_requested: AmountRequested { "
           "amount_0_requested: 1, amount_1_requested: 2 } }"},
  };
  for (const auto& c : cases) {
    const auto entry = queued_request({pool_name(), addr(kReplayedPoolHex)}, c.row);
    ASSERT_TRUE(entry) << entry.error().to_string();
    EXPECT_EQ(entry->block_number, 7U);
    // Block and trace index stay beside the request as the call's place in history; the request's
    // own order is 0.0 for every call and so cannot tell two calls of a block apart.
    EXPECT_EQ(entry->trace_index, c.row.trace_index);
    EXPECT_EQ(entry->request.protocol.as_str(), "weth_usdc");
    EXPECT_EQ(std::string(entry->request.source.as_str()), kReplayedPoolHex);
    EXPECT_EQ(entry->request.sender.to_string(), c.sender);
    EXPECT_EQ(entry->request.order, 0.0);
    // Comparing the whole debug text covers the action's kind and all its printed arguments at
    // once, so a change to that text's format breaks these expectations too.
    EXPECT_EQ(entry->request.payload->debug_text(), c.action) << c.row.call_name;
  }
}

// Tests here stand in for the market-data service with a scratch cache: the record_ helpers write
// answers into it, and loader() and generator() read them back from the same directory. What a
// test needs must be recorded before the step that asks for it.
class ReplayWindow : public ::testing::Test {
 protected:
  ReplayWindow() {
    settings_.cache_dir = cache_.path();
    settings_.log_file = dir_ / "calls.log";
    settings_.correlation_id = "t";
  }

  // Both bounds are inclusive, unlike those of fetch(): a fetch(100, 200) is answered by calls
  // recorded for 100 to 199. The bounds are part of the query's arguments, so they have to match
  // the window asked for.
  void record_calls(std::uint64_t begin, std::uint64_t end, market_data::PoolCalls rows) {
    // The write action is set on a copy, so recording after loader() has switched settings_ to
    // reading leaves the later reads as they are.
    auto settings = settings_;
    settings.cache_action = market_data::CacheAction::Write;
    const auto args = market_data::cached::uniswap_v3_pool_calls(
        market_data::Asset{addr(kReplayedPoolHex)}, market_data::BlockNumberOrTimestamp{begin},
        market_data::BlockNumberOrTimestamp{end}, std::nullopt, std::nullopt);
    // A fatal failure returns only from this helper, not from the test calling it; the test then
    // runs on without the recorded answer.
    ASSERT_TRUE(args);
    // The callback plays the part of the real fetch: it hands over the prepared rows, and the
    // write action stores them under the query's name and arguments.
    ASSERT_TRUE(market_data::cache_result<market_data::PoolCalls>(
        settings, market_data::cached::kUniswapV3PoolCalls, *args,
        [&] { return std::expected<market_data::PoolCalls, ErrorChain>(rows); }));
  }

  // Switches settings_ itself to reading, and it stays so. The endpoint is a local address where
  // no service is expected, so answers have to come from the cache.
  HistoricalLoader loader() {
    settings_.cache_action = market_data::CacheAction::Read;
    market_data::TessarulDataSource source(
        std::make_shared<const market_data::TessarulConfig>(market_data::TessarulConfig{
            settings_, market_data::EndpointDescriptor{"https://127.0.0.1:1/graphql", std::nullopt}}));
    // The three unit factors stay at their defaults, as the tests that call fetch() on this loader
    // look only at block order and errors.
    return HistoricalLoader{source, pool_name(), addr(kReplayedPoolHex), {}, {}, {}};
  }

  // Needed before generator() or build_historical_loader(), because the loader's factors are
  // worked out from these decimals.
  void record_pool_info(std::uint8_t d0, std::uint8_t d1) {
    market_data::UniswapV3PoolInfo info;
    info.token0_decimals = d0;
    info.token1_decimals = d1;
    auto settings = settings_;
    settings.cache_action = market_data::CacheAction::Write;
    ASSERT_TRUE(market_data::cache_result<market_data::cached::UniswapV3PoolInfoResult>(
        settings, market_data::cached::kUniswapV3PoolInfo,
        *market_data::cached::uniswap_v3_pool_info(market_data::Asset{addr(kReplayedPoolHex)}),
        [&] { return std::expected<market_data::cached::UniswapV3PoolInfoResult, ErrorChain>(info); }));
  }

  // The stop block is inclusive: with start 100 and stop 199 the first window asked for is 100 to
  // 199. Creation already reads the pool info and that first window, so both must be recorded
  // beforehand.
  std::expected<TessarulHistoricalGenerator, sim::SimulatorError> generator(std::uint64_t start, std::uint64_t stop) {
    const sim::SimulationTime time{start, stop, sim::SimulationBlockProvider{}};
    // The source is copied into the callback, since the loader it comes from is a temporary that
    // is gone after this statement.
    market_data::BuildLookups lookups(
        [source = loader().source] { return std::expected<market_data::TessarulDataSource, ErrorChain>(source); });
    return TessarulHistoricalGenerator::create(pool_name(), addr(kReplayedPoolHex), time,
                                               *market_data::simulator_runtime(), lookups);
  }

  std::string log() const { return market_data::testing::read_file(dir_ / "calls.log"); }

  market_data::testing::ScratchDir dir_;
  market_data::testing::ScratchDir cache_;
  market_data::CacheLoggerSettings settings_;
};

// The rows come with their blocks out of order, but within each block the trace indices already
// ascend. The expected list therefore shows blocks sorted and the order inside a block kept.
TEST_F(ReplayWindow, QueriesTheWindowAndQueuesItsCallsByBlock) {
  const std::string burn = R"({"amount": "5", "tickLower": "-60", "tickUpper": 60})";
  record_calls(
      100, 199,
      {row(150, 0, "burn", burn), row(120, 3, "burn", burn), row(150, 1, "burn", burn), row(120, 4, "burn", burn)});
  const auto entries = loader().fetch(100, 200);
  ASSERT_TRUE(entries) << entries.error().to_string();
  std::vector<std::string> order;
  for (const auto& e : *entries) order.push_back(std::to_string(e.block_number) + "/" + std::to_string(e.trace_index));
  EXPECT_EQ(order, (std::vector<std::string>{"120/3", "120/4", "150/0", "150/1"}));
  // The log shows the query as sent: the exclusive end 200 has become the inclusive 199.
  EXPECT_NE(log().find("uniswap_v3_pool_calls(contract = Asset { address: " + std::string(kReplayedPoolHex) +
                       " }, begin = BlockNumber(100), end = Some(BlockNumber(199)), limit = None, offset = None)"),
            std::string::npos)
      << log();
}

TEST_F(ReplayWindow, AnEndOfZeroAndFailures) {
  // With an end of 0 there is no block before it. The answer is recorded for 0 to 0, so the
  // query's end has to stay at 0; an unsigned 0 - 1 would wrap around and miss it.
  record_calls(0, 0, {});
  const auto empty = loader().fetch(0, 0);
  ASSERT_TRUE(empty) << empty.error().to_string();
  EXPECT_TRUE(empty->empty());

  // One row that cannot become a request fails the whole window: the burn at block 11 is readable,
  // yet the flash at block 12 makes the fetch return a Json error and no entries.
  record_calls(10, 19,
               {row(11, 0, "burn", R"({"amount": "5", "tickLower": "-60", "tickUpper": 60})"),
                row(12, 0, "flash", R"({"amount": "5"})")});
  const auto bad = loader().fetch(10, 20);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), sim::SimulatorError::Kind::Json);

  // Nothing was recorded for 20 to 29, so the query itself fails, which is told apart from an
  // unreadable row by its Generic kind.
  const auto missing = loader().fetch(20, 30);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), sim::SimulatorError::Kind::Generic);
}

TEST_F(ReplayWindow, TheLoaderTakesItsFactorsFromThePoolsDecimals) {
  struct Case {
    std::uint8_t d0, d1;
    std::string factor, factor0, factor1;
  };
  // factor0 and factor1 are 10^d0 and 10^d1, and factor is the square root of their product. For
  // decimals 8 and 18 that is 10^((8 + 18) / 2) = 10^13, not the 10^10 that the difference of the
  // decimals would give.
  const std::vector<Case> cases = {
      {6, 18, "1000000000000", "1000000", "1000000000000000000"},
      {8, 18, "10000000000000", "100000000", "1000000000000000000"},
      {18, 18, "1000000000000000000", "1000000000000000000", "1000000000000000000"},
  };
  for (const auto& c : cases) {
    market_data::UniswapV3PoolInfo info;
    info.token0_decimals = c.d0;
    info.token1_decimals = c.d1;
    auto settings = settings_;
    settings.cache_action = market_data::CacheAction::Write;
    // Each round records under the same query and pool, so the loader built below must see the
    // latest decimals rather than those of the round before.
    ASSERT_TRUE(market_data::cache_result<market_data::cached::UniswapV3PoolInfoResult>(
        settings, market_data::cached::kUniswapV3PoolInfo,
        *market_data::cached::uniswap_v3_pool_info(market_data::Asset{addr(kReplayedPoolHex)}),
        [&] { return std::expected<market_data::cached::UniswapV3PoolInfoResult, ErrorChain>(info); }));
    market_data::BuildLookups lookups(
        [source = loader().source] { return std::expected<market_data::TessarulDataSource, ErrorChain>(source); });
    const auto built =
        build_historical_loader(lookups, *market_data::simulator_runtime(), pool_name(), addr(kReplayedPoolHex));
    ASSERT_TRUE(built) << built.error().to_string();
    EXPECT_EQ(built->factor.to_string(), c.factor);
    EXPECT_EQ(built->factor0.to_string(), c.factor0);
    EXPECT_EQ(built->factor1.to_string(), c.factor1);
    EXPECT_EQ(built->name.as_str(), "weth_usdc");
  }
}

// (requests, wanted block) of one processed block.
std::string batch_at(TessarulHistoricalGenerator& g, std::uint64_t block, std::uint64_t stop) {
  // The block is processed on the process's runtime; a failure comes back as its text, so callers
  // can compare or search one string in both cases.
  const auto batch = g.next_batch(stop, block, *market_data::simulator_runtime());
  if (!batch) return batch.error().to_string();
  // Reads next_block unchecked: a successful batch is expected to name a block even when nothing
  // is left to replay.
  return std::to_string(batch->requests.size()) + " -> " + std::to_string(*batch->next_block);
}

TEST_F(ReplayWindow, TheGeneratorHandsOutEachBlocksCallsAndWantsTheNextCallsBlock) {
  const std::string burn = R"({"amount": "5", "tickLower": "-60", "tickUpper": 60})";
  record_pool_info(6, 18);
  // The first window ends at the stop block, 10000, because the run is shorter than a full window.
  record_calls(100, 10000, {row(120, 0, "burn", burn), row(120, 1, "burn", burn), row(127, 0, "burn", burn)});
  auto g = generator(100, 10000);
  ASSERT_TRUE(g) << g.error().to_string();
  EXPECT_EQ(g->id().as_str(), "backtest_weth_usdc");
  EXPECT_EQ(g->values.size(), 3U) << "the first window is queued at construction";
  EXPECT_EQ(batch_at(*g, 100, 10000), "0 -> 120");
  EXPECT_EQ(batch_at(*g, 120, 10000), "2 -> 127");
  // Block 121 has no calls, so nothing leaves the queue and the wish stays at 127.
  EXPECT_EQ(batch_at(*g, 121, 10000), "0 -> 127");
  // With the queue empty and the window reaching the stop block, the wish is one past it: 10000 +
  // 1. Asking at that block, as below, gives the same wish without needing another recorded
  // window.
  EXPECT_EQ(batch_at(*g, 127, 10000), "1 -> 10001");
  EXPECT_EQ(batch_at(*g, 10001, 10000), "0 -> 10001");
}

TEST_F(ReplayWindow, AnEmptyFirstWindowWantsTheNextWindowsStart) {
  record_pool_info(6, 18);
  // A full window spans 50000 blocks, 100 to 50099, so the next one starts at 50100.
  record_calls(100, 50099, {});
  auto g = generator(100, 200000);
  ASSERT_TRUE(g) << g.error().to_string();
  EXPECT_EQ(batch_at(*g, 100, 200000), "0 -> 50100");
  // The next window is not recorded: its failure leaves the generator as it was.
  const auto failed = batch_at(*g, 50100, 200000);
  EXPECT_NE(failed.find("Generic error: "), std::string::npos) << failed;
  // Keeping cached_up_to at 50100 is what lets the same window be asked for again; had it moved
  // on, the calls of that window would be skipped.
  EXPECT_EQ(g->cache.cached_up_to, 50100U);
  // Once the window is recorded, the same block succeeds, so the earlier failure was not kept.
  record_calls(50100, 100099, {row(50105, 0, "burn", R"({"amount": "5", "tickLower": "-60", "tickUpper": 60})")});
  EXPECT_EQ(batch_at(*g, 50100, 200000), "0 -> 50105");
  EXPECT_EQ(batch_at(*g, 50105, 200000), "1 -> 100100");
}

TEST_F(ReplayWindow, TheNextWindowIsFetchedInTheBackgroundAndWaitedForOnlyWhenReached) {
  const std::string burn = R"({"amount": "5", "tickLower": "-60", "tickUpper": 60})";
  record_pool_info(6, 18);
  record_calls(100, 50099, {row(120, 0, "burn", burn), row(130, 0, "burn", burn)});
  record_calls(50100, 100099, {row(50105, 0, "burn", burn)});
  auto g = generator(100, 200000);
  ASSERT_TRUE(g) << g.error().to_string();

  // Tasks spawned on this runtime cannot run until release(), which makes the state between
  // spawning and finishing observable without timing.
  testing::HeldWorker held;
  // The second window's fetch is spawned and cannot run; the queued blocks are handed
  // out meanwhile, and the generator wants the first block of the window being fetched.
  const auto batch = [&](std::uint64_t block) {
    // Same text as batch_at, but on the held runtime, so the background fetch lands on the blocked
    // worker.
    const auto b = g->next_batch(200000, block, held.runtime);
    return b ? std::to_string(b->requests.size()) + " -> " + std::to_string(*b->next_block) : b.error().to_string();
  };
  EXPECT_EQ(batch(120), "1 -> 130");
  ASSERT_TRUE(g->cache.current_task);
  EXPECT_EQ(g->cache.current_task->start_block, 50100U);
  // The last queued call is handed out without waiting, and the wish is the start of the window
  // still being fetched.
  EXPECT_EQ(batch(130), "1 -> 50100");
  EXPECT_FALSE(g->cache.current_task->handle.is_finished());
  // The bound moves only when a fetched window is taken in, not when its fetch is spawned.
  EXPECT_EQ(g->cache.cached_up_to, 50100U);

  // Reaching the window waits for its fetch.
  auto reached = std::async(std::launch::async, [&] { return batch(50100); });
  // Reaching 50100 blocks until the fetch is done, so that call runs on another thread while this
  // one frees the worker; made here, it would never get to the release.
  held.release();
  // get() also ends the other thread's use of the generator, so the checks below read it without a
  // race.
  EXPECT_EQ(reached.get(), "0 -> 50105");
  EXPECT_EQ(g->cache.cached_up_to, 100100U);
  EXPECT_EQ(batch(50105), "1 -> 100100");
}

TEST_F(ReplayWindow, TheGeneratorsRecordAndItsSourceRebinding) {
  const std::string burn = R"({"amount": "5", "tickLower": "-60", "tickUpper": 60})";
  record_pool_info(8, 18);
  record_calls(100, 199, {row(120, 0, "burn", burn), row(150, 2, "burn", burn)});
  auto g = generator(100, 199);
  ASSERT_TRUE(g) << g.error().to_string();
  // Written through the base pointer, the generator is wrapped in its type tag, as the first
  // expectation below requires.
  const sim::TxGeneratorPtr boxed = std::make_unique<TessarulHistoricalGenerator>(std::move(*g));
  const auto written = serial::to_json(boxed);
  ASSERT_TRUE(written);
  EXPECT_NE(written->find(R"({"TessarulHistoricalGenerator":{"id":"backtest_weth_usdc","cache":{"ignore_past":true,)"),
            std::string::npos)
      << *written;
  // The source is written as a bare marker, without its settings, and the factors as decimal
  // strings: decimals 8 and 18 give 10^13, 10^8 and 10^18.
  EXPECT_NE(written->find(R"("gen":{"source":"TessarulDataSource","name":"weth_usdc","pool_address":")" +
                          std::string(kReplayedPoolHex) +
                          R"(","factor":"10000000000000","factor0":"100000000","factor1":"1000000000000000000"}})"),
            std::string::npos)
      << *written;
  EXPECT_NE(written->find(R"("values":[[120,0,{"protocol":"weth_usdc")"), std::string::npos) << *written;
  // Reading re-binds "source" to the process's market data, which this test program
  // has none of: its stored failure fails the reading.
  const auto read = serial::from_json<sim::TxGeneratorPtr>(*written);
  ASSERT_FALSE(read);
  EXPECT_NE(read.error().message().find("TESSARUL_CONFIG"), std::string::npos) << read.error().message();
}

}  // namespace
}  // namespace kvq::engine
