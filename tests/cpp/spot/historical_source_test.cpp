// The historical source over a scripted exchange-rate source: where its cache
// starts, that it holds its first window before the first lookup, the lookup rule,
// how later windows are taken, failures, and its saved form.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "kvq/serial/io.hpp"
#include "kvq/spot/historical_spot_oracle.hpp"
#include "kvq/spot/spot_oracle.hpp"
#include "market_data/scratch_dir.hpp"
#include "spot/oracle_sources.hpp"

namespace kvq::spot {
namespace {

using test::rate;
using test::ScriptedRates;
using Windows = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// A clock of real blocks, where rows are looked up by block number.
sim::SimulationTime starting_at(std::uint64_t block) { return test::real_blocks_from(block); }

std::expected<HistoricalSpotOracle, sim::SimulatorError> start(const std::shared_ptr<ScriptedRates>& rates,
                                                               const sim::SimulationTime& time) {
  return HistoricalSpotOracle::start(test::pool_info("USDC/WETH"), rates, time, test::runtime());
}
std::expected<HistoricalSpotOracle, sim::SimulatorError> start(const std::shared_ptr<ScriptedRates>& rates,
                                                               std::uint64_t start_block) {
  return start(rates, starting_at(start_block));
}

std::vector<std::uint64_t> blocks(const ExchangeRates& rates) {
  std::vector<std::uint64_t> out;
  for (const auto& r : rates) out.push_back(r.block_number);
  return out;
}

TEST(HistoricalSource, FirstWindowFromTheBlockBeforeTheStartIsHeldOnceBuilt) {
  const auto rates = std::make_shared<ScriptedRates>(
      ExchangeRates{rate(16'999'998, 0.5), rate(16'999'999, 1.0), rate(17'050'000, 2.0), rate(17'099'999, 3.0)});
  auto source = start(rates, 17'000'000);
  ASSERT_TRUE(source) << source.error().to_string();
  EXPECT_EQ(rates->asked(), (Windows{{16'999'999, 17'099'998}}));
  EXPECT_EQ(blocks(source->rates), (std::vector<std::uint64_t>{16'999'999, 17'050'000}));
  EXPECT_EQ(source->cache.cached_up_to, 17'099'999u);
  EXPECT_EQ(source->cache.chunk_size, 100'000u);
  EXPECT_EQ(source->cache.max_cache, 1'000'000u);
  EXPECT_FALSE(source->cache.ignore_past);

  const auto at_zero = std::make_shared<ScriptedRates>(ExchangeRates{});
  ASSERT_TRUE(start(at_zero, 0));
  EXPECT_EQ(at_zero->asked(), (Windows{{0, 99'999}}));
}

TEST(HistoricalSource, RateAtOrBeforeTheBlockElseTheFirst) {
  auto source = start(std::make_shared<ScriptedRates>(ExchangeRates{rate(100, 1.0), rate(200, 2.0)}), 1);
  ASSERT_TRUE(source);
  const std::pair<std::uint64_t, double> cases[] = {{50, 1.0},  {100, 1.0}, {150, 1.0},
                                                    {199, 1.0}, {200, 2.0}, {250, 2.0}};
  const auto time = starting_at(1);
  for (const auto& [block, value] : cases) EXPECT_EQ(source->value_at(time, block).value(), value) << block;

  auto empty = start(std::make_shared<ScriptedRates>(ExchangeRates{}), 1);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->value_at(time, 5).error().to_string(), "No data source found for pair USDC/WETH");
}

TEST(HistoricalSource, LaterWindowsAppendInBlockOrderFirstRowOfABlockKept) {
  const auto rates = std::make_shared<ScriptedRates>(
      ExchangeRates{rate(10, 1.0), rate(10, 9.0), rate(150'000, 2.0), rate(120'000, 3.0), rate(120'000, 8.0)});
  auto source = start(rates, 1);
  ASSERT_TRUE(source);
  const auto time = starting_at(1);
  // At the next window's first block the refresh starts that window and waits for it.
  ASSERT_TRUE(source->extend(time, 100'000));
  EXPECT_EQ(rates->asked(), (Windows{{0, 99'999}, {100'000, 199'999}}));
  EXPECT_EQ(blocks(source->rates), (std::vector<std::uint64_t>{10, 120'000, 150'000}));
  EXPECT_EQ(source->value_at(time, 10).value(), 1.0);
  EXPECT_EQ(source->value_at(time, 120'000).value(), 3.0);
}

TEST(HistoricalSource, FailuresLeaveTheRatesAndAreRetried) {
  const auto failing = std::make_shared<ScriptedRates>(ExchangeRates{rate(5, 1.0)});
  failing->fail_next(1);
  EXPECT_EQ(start(failing, 1).error().to_string(), "Generic error: Failed to send request");

  const auto rates = std::make_shared<ScriptedRates>(ExchangeRates{rate(5, 1.0), rate(100'005, 2.0)});
  auto source = start(rates, 1);
  ASSERT_TRUE(source);
  rates->fail_next(1);
  const auto time = starting_at(1);
  EXPECT_EQ(source->extend(time, 100'000).error().to_string(), "Generic error: Failed to send request");
  EXPECT_EQ(blocks(source->rates), (std::vector<std::uint64_t>{5}));
  ASSERT_TRUE(source->extend(time, 100'001));
  EXPECT_EQ(blocks(source->rates), (std::vector<std::uint64_t>{5, 100'005}));
}

TEST(HistoricalSource, OracleRefreshBringsRowsAndLookupsFollowThem) {
  const auto rates = std::make_shared<ScriptedRates>(ExchangeRates{rate(100'010, 2000.0)});
  auto source = start(rates, 1);
  ASSERT_TRUE(source);
  auto oracle = SpotOracle::create(test::sym("USDC"), ExecutionMode::Backtest, {SpotProcess{std::move(*source)}});
  ASSERT_TRUE(oracle);
  const auto time = starting_at(1);
  // No row in the first window: no price yet, named as asked.
  EXPECT_EQ(oracle->get_spot(test::sym("WETH"), test::sym("USDC"), time, 1).error().to_string(),
            "Spot error: No data source found for pair WETH/USDC");
  ASSERT_TRUE(oracle->refresh(time, 100'000));
  EXPECT_EQ(oracle->get_spot(test::sym("USDC"), test::sym("WETH"), time, 100'000).value(), 2000.0);
  EXPECT_EQ(oracle->get_spot(test::sym("WETH"), test::sym("USDC"), time, 100'000).value(), 1 / 2000.0);

  rates->fail_next(1);
  EXPECT_EQ(oracle->refresh(time, 200'000).error().to_string(), "Generic error: Failed to send request");
}

// Simulated block numbers are not the chain's. Simulated block 20,256,169 falls at
// 2023-04-13T00:00:01Z, when the chain stood near block 17,034,000; the chain's
// block 20,256,169 came a year later. Under the simulated clock a block's price is
// the rate of the latest real block at or before the block's instant.
TEST(HistoricalSource, UnderTheSimulatedClockRowsArePlacedByTime) {
  constexpr std::uint64_t kStart = 20'256'169;
  constexpr std::int64_t t = test::kGenesisSeconds + 12 * static_cast<std::int64_t>(kStart);
  using test::rate_at;
  const auto rates = std::make_shared<ScriptedRates>(ExchangeRates{
      rate_at(17'033'990, t - 100, 0.5),  // before the first window
      rate_at(17'033'999, t - 7, 1.0),
      rate_at(17'034'000, t + 5, 2.0),
      rate_at(17'034'001, t + 12, 3.0),  // at the next simulated block's instant
      rate_at(17'034'100, t + 1200, 4.0),
      rate_at(kStart, 1'712'000'000, 99.0),  // the chain's blocks of the simulated numbers
      rate_at(kStart + 1, 1'712'000'012, 98.0),
  });
  const sim::SimulationTime simulated{kStart, std::nullopt, sim::SimulationBlockProvider{}};
  auto source = start(rates, simulated);
  ASSERT_TRUE(source) << source.error().to_string();
  ASSERT_TRUE(source->cache.gen->by_time);
  // The first window: from the instant of the block before the start to the last
  // second before the block after the window.
  const auto first_window = std::pair{test::at_seconds(t - 12), test::at_seconds(t - 12 + 1'200'000 - 1)};
  EXPECT_EQ(rates->asked_times(), (std::vector{first_window}));
  EXPECT_EQ(blocks(source->rates), (std::vector<std::uint64_t>{17'033'999, 17'034'000, 17'034'001, 17'034'100}));
  const std::pair<std::uint64_t, double> cases[] = {
      {kStart - 1, 1.0},  // before every row held: the first one
      {kStart, 1.0},     {kStart + 1, 3.0}, {kStart + 99, 3.0}, {kStart + 100, 4.0}, {kStart + 90'000, 4.0},
  };
  for (const auto& [block, value] : cases) EXPECT_EQ(source->value_at(simulated, block).value(), value) << block;

  // The next window starts where the first ended, to the second.
  ASSERT_TRUE(source->extend(simulated, kStart - 1 + 100'000));
  EXPECT_EQ(rates->asked_times().back(),
            std::pair(test::at_seconds(t - 12 + 1'200'000), test::at_seconds(t - 12 + 2'400'000 - 1)));

  // The same rows under a clock of real blocks are read by number, as before.
  auto by_block = start(rates, starting_at(17'034'001));
  ASSERT_TRUE(by_block);
  EXPECT_FALSE(by_block->cache.gen->by_time);
  EXPECT_EQ(by_block->value_at(starting_at(17'034'001), 17'034'000).value(), 2.0);
}

// A saved source reads its data source back as the process's market data, so the
// process needs a configuration (never reached by these tests).
void use_unreachable_market_data(const market_data::testing::ScratchDir& dir) {
  market_data::testing::write_file(dir / "tessarul.toml", "[proxy]\nurl = \"https://127.0.0.1:1/graphql\"\n");
  ::setenv("TESSARUL_CONFIG", (dir / "tessarul.toml").c_str(), 1);
}

// What a run shows: the answer at every 1,000th block, the series as saved at the
// end, and the windows fetched.
struct RunTrace {
  std::vector<std::string> answers;
  std::string series;
  Windows asked;
  friend bool operator==(const RunTrace&, const RunTrace&) = default;
  friend void PrintTo(const RunTrace& t, std::ostream* os) {
    *os << "series " << t.series << "; windows";
    for (const auto& [first, last] : t.asked) *os << " " << first << ".." << last;
    *os << "; answers";
    for (const auto& a : t.answers) *os << " " << a;
  }
};

enum class Fetches : std::uint8_t { Instant, Slow };

// Runs blocks 1 to 500,000 over the rows (the last window is joined there); instant fetches have always finished
// before the next block, slow ones never have. Saving at `save_at` (while a fetch
// runs ahead) and going on with the source read back must change nothing.
RunTrace run(const ExchangeRates& rows, Fetches fetches, std::optional<std::uint64_t> save_at = std::nullopt,
             const sim::SimulationTime& time = starting_at(1)) {
  const auto script = [&] {
    auto rates = std::make_shared<ScriptedRates>(rows);
    if (fetches == Fetches::Slow) rates->delay_each_fetch(std::chrono::milliseconds(5));
    return rates;
  };
  auto rates = script();
  auto source = start(rates, time);
  EXPECT_TRUE(source) << source.error().to_string();
  RunTrace trace;
  for (std::uint64_t block = 1; block <= 500'000; ++block) {
    EXPECT_TRUE(source->extend(time, block)) << block;
    if (fetches == Fetches::Instant && source->cache.current_task)
      while (!source->cache.current_task->handle.is_finished()) std::this_thread::yield();
    if (block == save_at) {
      EXPECT_TRUE(source->cache.current_task) << "the save should happen while a fetch runs ahead";
      auto read = serial::from_json<HistoricalSpotOracle>(serial::to_json(*source).value());
      EXPECT_TRUE(read) << read.error().text();
      // The saved process ends with the fetch it had started; the restored one goes on
      // from the saved state over data of its own (the saved form names the process's
      // market data, so the test puts a script back).
      // (That fetch may not even have started yet.)
      trace.asked = rates->asked();
      const auto& running = *source->cache.current_task;
      std::erase(trace.asked, std::pair{running.start_block, running.stop_block - 1});
      rates = script();
      read->cache.gen = std::make_shared<const HistoricalFetcher>(
          HistoricalFetcher{rates, read->info.pool_address, read->cache.gen->by_time});
      source = std::move(*read);
    }
    if (block % 1000 == 0) {
      const auto value = source->value_at(time, block);
      trace.answers.push_back(value ? std::to_string(*value) : value.error().to_string());
    }
  }
  trace.series = serial::to_json(source->rates).value();
  const auto asked = rates->asked();
  trace.asked.insert(trace.asked.end(), asked.begin(), asked.end());
  return trace;
}

TEST(HistoricalSource, SeriesAndWindowsDoNotDependOnFetchSpeedOrASaveMidRun) {
  market_data::testing::ScratchDir dir;
  use_unreachable_market_data(dir);
  // The first two windows hold no point: a window that arrived early must not answer
  // for blocks before it.
  const ExchangeRates rows{rate(250'000, 2.0), rate(260'000, 3.0), rate(310'000, 4.0), rate(420'000, 5.0)};
  const RunTrace slow = run(rows, Fetches::Slow);
  EXPECT_EQ(slow.answers.front(), "No data source found for pair USDC/WETH");
  EXPECT_EQ(slow.answers[249], "2.000000");
  EXPECT_EQ(slow.asked, (Windows{{0, 99'999},
                                 {100'000, 199'999},
                                 {200'000, 299'999},
                                 {300'000, 399'999},
                                 {400'000, 499'999},
                                 {500'000, 599'999}}));
  EXPECT_EQ(run(rows, Fetches::Instant), slow);
  EXPECT_EQ(run(rows, Fetches::Slow, 150'000), slow);
  EXPECT_EQ(run(rows, Fetches::Instant, 150'000), slow);
}

TEST(HistoricalSource, SavedFormReadsBackOverTheProcessMarketData) {
  market_data::testing::ScratchDir dir;
  use_unreachable_market_data(dir);

  auto source = start(std::make_shared<ScriptedRates>(ExchangeRates{rate(7, 1.5)}), 1);
  ASSERT_TRUE(source);
  const auto json = serial::to_json(*source);
  ASSERT_TRUE(json);
  const std::string head =
      R"({"cache":{"ignore_past":false,"chunk_size":100000,"max_cache":1000000,"cached_up_to":100000,)"
      R"("gen":{"data_source":"TessarulDataSource","pool_address":"0x0000000000000000000000000000000000000000",)"
      R"("by_time":false}},)"
      R"("rates":[[7,"2015-07-30T15:27:37Z",1.5]],"info":{"tokens":"USDC/WETH",)";
  EXPECT_EQ(json->substr(0, head.size()), head);
  auto read = serial::from_json<HistoricalSpotOracle>(*json);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(serial::to_json(*read).value(), *json);
  EXPECT_FALSE(read->cache.current_task.has_value());

  // A pool address in capitals or without 0x reads; it is written back in the usual
  // form. A fetcher saved before rows could be placed by time reads as placing them
  // by block, in both forms.
  const auto fetcher = serial::from_json<HistoricalFetcher>(
      R"({"data_source":"anything","pool_address":"88E6A0C2DDD26FEEB64F039A2C41296FCB3F5640"})");
  ASSERT_TRUE(fetcher) << fetcher.error().text();
  EXPECT_EQ(serial::to_json(*fetcher).value(),
            R"({"data_source":"TessarulDataSource","pool_address":"0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640",)"
            R"("by_time":false})");
  const auto positional =
      serial::from_json<HistoricalFetcher>(R"(["TessarulDataSource","88e6a0c2ddd26feeb64f039a2c41296fcb3f5640"])");
  ASSERT_TRUE(positional) << positional.error().text();
  EXPECT_FALSE(positional->by_time);
  const auto by_time = serial::from_json<HistoricalFetcher>(
      R"({"data_source":"TessarulDataSource","pool_address":"0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640",)"
      R"("by_time":true})");
  ASSERT_TRUE(by_time) << by_time.error().text();
  EXPECT_TRUE(by_time->by_time);
  const std::pair<const char*, const char*> fetcher_errors[] = {
      {R"({"data_source":1,"pool_address":"0x00"})",
       "invalid type: integer `1`, expected a string at line 1 column 16"},
      {R"(["TessarulDataSource"])",
       "invalid length 1, expected struct HistoricalFetcher with 3 elements at line 1 column 22"},
      {"7", "invalid type: integer `7`, expected struct HistoricalFetcher at line 1 column 1"},
      {R"({"pool_address":"0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640"})",
       "missing field `data_source` at line 1 column 61"},
  };
  for (const auto& [text, error] : fetcher_errors)
    EXPECT_EQ(serial::from_json<HistoricalFetcher>(text).error().text(), error) << text;
  const std::pair<const char*, const char*> source_errors[] = {
      {R"([[false,1,1,0,["TessarulDataSource","88e6a0c2ddd26feeb64f039a2c41296fcb3f5640"]],[]])",
       "invalid length 2, expected struct HistoricalSpotOracle with 4 elements at line 1 column 84"},
      {R"("x")", "invalid type: string \"x\", expected struct HistoricalSpotOracle at line 1 column 3"},
  };
  for (const auto& [text, error] : source_errors)
    EXPECT_EQ(serial::from_json<HistoricalSpotOracle>(text).error().text(), error) << text;
}

// A run under the simulated clock over rows that a chain numbers 3,000,000 ahead of
// the simulated blocks at the same instants answers as the run over the chain's
// own blocks, and a save mid-run changes nothing there either.
TEST(HistoricalSource, UnderTheSimulatedClockASaveMidRunChangesNothing) {
  market_data::testing::ScratchDir dir;
  use_unreachable_market_data(dir);
  const ExchangeRates rows{rate(250'000, 2.0), rate(260'000, 3.0), rate(310'000, 4.0), rate(420'000, 5.0)};
  ExchangeRates ahead = rows;
  for (auto& row : ahead) row.block_number += 3'000'000;
  const sim::SimulationTime simulated{1, std::nullopt, sim::SimulationBlockProvider{}};

  const RunTrace by_time = run(ahead, Fetches::Slow, std::nullopt, simulated);
  const RunTrace by_block = run(rows, Fetches::Slow);
  EXPECT_EQ(by_time.answers, by_block.answers);
  EXPECT_EQ(by_time.asked, by_block.asked);
  EXPECT_NE(by_time.series.find(R"("block_number":3250000,)"), std::string::npos) << by_time.series;
  EXPECT_EQ(run(ahead, Fetches::Instant, std::nullopt, simulated), by_time);
  EXPECT_EQ(run(ahead, Fetches::Slow, 150'000, simulated), by_time);
  EXPECT_EQ(run(ahead, Fetches::Instant, 150'000, simulated), by_time);
}

}  // namespace
}  // namespace kvq::spot
