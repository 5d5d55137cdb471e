// The back-test example (examples/backtest.yaml) run end to end, offline, from its
// recorded cache (the suite's environment points the process's market data at it): the
// series collected every 25 blocks equal the golden file, and a run saved midway, read
// back and run on gives the same series as a whole run. With its agent idle, the replay
// follows the recorded history: the pool's price is the history's at every block, it
// ends exactly where the history does, and the one burn of more than its ticks hold
// fails with "LS" and changes nothing.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kvq/config/config_file.hpp"
#include "kvq/market_data/cache/tessarul_config.hpp"
#include "kvq/serial/json.hpp"
#include "kvq/uniswap_v3/state/pool_protocol_state.hpp"

#include "engine/document_simulator.hpp"
#include "engine/example_document.hpp"
#include "market_data/captured_log.hpp"
#include "market_data/scratch_dir.hpp"

namespace kvq::engine {
namespace {

using testing::read_text;
using testing::run_to_text;

constexpr std::uint64_t kStopBlock = 17'002'999;
constexpr const char* kMarketPrice = "common.market_spot:{pair=\"WETH/USDC\"}";

std::string fixtures_dir() {
  const char* fixtures = std::getenv("KVQ_FIXTURES");
  return fixtures ? fixtures : "tests/fixtures";
}

std::string example_text() { return read_text(fixtures_dir() + "/../../examples/backtest.yaml"); }

// The document observed every `blocks` blocks (its golden file would be megabytes at
// every block).
std::string observed_every(const std::string& text, int blocks) {
  return std::regex_replace(text, std::regex("block_step_metrics: 1 "), fmt::format("block_step_metrics: {} ", blocks));
}

// The document with its agent idle: only the history acts on the pool.
std::string with_idle_agent(const std::string& text) {
  return std::regex_replace(text, std::regex("\n    strategy:[^]*\nspot:"), "\n    strategy: {}\n\nspot:");
}

sim::Result<Simulator> build(const std::string& text) {
  auto document = config::ConfigFile::from_yaml(text);
  if (!document) return std::unexpected(sim::ErrorReport::msg(document.error().text()));
  auto market_data = market_data::tessarul_config();
  if (!market_data) return std::unexpected(sim::ErrorReport::msg(market_data.error().messages().front()));
  return testing::simulator_from_document(document->config, *market_data);
}

// The calls a call log records, without their times and outcomes, each as often as
// it was made (sorted: the block time and the slot0 are fetched together, so either
// may end first).
std::multiset<std::string> calls_in(const std::string& log) {
  std::multiset<std::string> calls;
  std::istringstream lines(log);
  const std::regex call(R"(CALL (.*) -> )");
  for (std::string line; std::getline(lines, line);)
    if (std::smatch m; std::regex_search(line, m, call)) calls.insert(m[1]);
  return calls;
}

const uniswap_v3::UniswapV3State& pool_of(const Simulator& simulator) {
  return revertible::protocol_state_as<uniswap_v3::UniswapV3ProtocolState>(
             simulator.shared_state.protocol_states, core::IdentifierOrAddr(*core::Identifier::create("usdc_weth")))
      .state();
}

TEST(BacktestExample, RunsToItsStopBlockCollectingTheGoldenSeries) {
  auto simulator = build(observed_every(example_text(), 25));
  const std::string series = run_to_text(simulator);
  ASSERT_TRUE(simulator) << series;
  EXPECT_EQ(simulator->current_block, kStopBlock + 1);
  EXPECT_EQ(series, read_text(fixtures_dir() + "/engine/backtest_series.json"));
}

TEST(BacktestExample, ASavedRunGoesOnAsIfNeverStopped) {
  auto whole = build(example_text());
  const std::string expected = run_to_text(whole);

  auto first_part = build(example_text());
  ASSERT_TRUE(first_part) << first_part.error().alternate();
  EXPECT_EQ(testing::run_saved_midway(*first_part, 1'200), expected);
}

// The pool's information serves the spot lookup, the pool's start state and its replay;
// a token the wallets and the pools both need is asked for once too.
TEST(BacktestExample, ItsBuildMakesEachRecordedCallOnce) {
  const market_data::testing::ScratchDir dir;
  auto document = config::ConfigFile::from_yaml(example_text());
  ASSERT_TRUE(document) << document.error().text();
  const std::string cache = fixtures_dir() + "/../../examples/backtest_cache";
  auto simulator =
      testing::simulator_from_document(document->config, testing::cached_market_data(cache, dir / "calls.log"));
  ASSERT_TRUE(simulator) << simulator.error().alternate();
  const std::multiset<std::string> made = calls_in(read_text(dir / "calls.log"));
  EXPECT_EQ(made, calls_in(read_text(cache + "/calls.log")));
  EXPECT_EQ(std::set<std::string>(made.begin(), made.end()).size(), made.size());
}

TEST(BacktestExample, TheHistoryAloneReplaysAsRecorded) {
  market_data::testing::start_capture();
  auto simulator = build(with_idle_agent(example_text()));
  ASSERT_TRUE(simulator) << simulator.error().alternate();
  auto series = simulator->collect_metric_series();
  ASSERT_TRUE(series) << series.error().alternate();
  auto named = series_output(*series, simulator->time, simulator->shared_state.parameters);
  ASSERT_TRUE(named);

  // The pool quotes WETH per USDC, the market USDC per WETH: at every block one is the
  // other's inverse, up to the rounding of two doubles.
  const NamedSeries* pool_price = nullptr;
  const NamedSeries* market_price = nullptr;
  for (const auto& metric : *named) {
    if (metric.name == "usdc_weth.dex_spot") pool_price = &metric;
    if (metric.name == kMarketPrice) market_price = &metric;
  }
  ASSERT_TRUE(pool_price && market_price);
  ASSERT_EQ(pool_price->values.size(), kStopBlock - 17'000'000 + 1);
  ASSERT_EQ(market_price->values.size(), pool_price->values.size());
  for (std::size_t i = 0; i < pool_price->values.size(); ++i)
    ASSERT_NEAR(pool_price->values[i] * market_price->values[i], 1.0, 1e-12) << "block " << 17'000'000 + i;

  const auto end =
      serial::read_json(read_text(fixtures_dir() + "/market_data/graphql/backtest/replayed_pool_end.json"));
  ASSERT_TRUE(end);
  const uniswap_v3::UniswapV3State& pool = pool_of(*simulator);
  EXPECT_EQ(wideint::to_string(pool.slot0.sqrt_price_x96.value()), end->find("sqrt_price_x96")->as_text());
  EXPECT_EQ(static_cast<std::uint64_t>(pool.slot0.tick.value()), end->find("tick")->as_uint());
  EXPECT_EQ(wideint::to_string(wideint::U256::from_u128(pool.liquidity)), end->find("liquidity")->as_text());

  std::vector<std::string> failures;
  for (const auto& event : market_data::testing::captured_events())
    if (event.find("Error during transaction") != std::string::npos) failures.push_back(event);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("LS"), std::string::npos) << failures[0];
}

}  // namespace
}  // namespace kvq::engine
