// The example document run end to end, offline, from the market data recorded beside
// it: the collected series equal the golden file, a second run gives the same bytes,
// and a run saved midway, read back and run on gives the same series. Stretched and
// observed every 8 or 100 blocks, every series it keeps equals its own golden file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kvq/config/config_file.hpp"
#include "kvq/engine/run/simulator_codec.hpp"
#include "kvq/serial/io.hpp"

#include "engine/document_simulator.hpp"
#include "engine/example_document.hpp"
#include "market_data/scratch_dir.hpp"

namespace kvq::engine {
namespace {

std::string fixtures_dir() {
  const char* fixtures = std::getenv("KVQ_FIXTURES");
  return fixtures ? fixtures : "tests/fixtures";
}

using testing::read_text;
using testing::run_to_text;

std::string example_path() { return fixtures_dir() + "/../../examples/simulation.yaml"; }

class ExampleRun : public ::testing::Test {
 protected:
  sim::Result<Simulator> build() { return build(read_text(example_path())); }

  sim::Result<Simulator> build(const std::string& text) {
    auto document = config::ConfigFile::from_yaml(text);
    if (!document) return std::unexpected(sim::ErrorReport::msg(document.error().text()));
    return testing::simulator_from_document(
        document->config,
        testing::cached_market_data(fixtures_dir() + "/../../examples/market_data_cache", dir_ / "calls.log"));
  }

 private:
  market_data::testing::ScratchDir dir_;
};

TEST_F(ExampleRun, CollectsTheGoldenSeriesTheSameEveryTime) {
  auto simulator = build();
  const std::string first = run_to_text(simulator);
  ASSERT_TRUE(simulator);
  EXPECT_EQ(simulator->current_block, *simulator->time.stop_block + 1);
  EXPECT_EQ(first, read_text(fixtures_dir() + "/engine/example_series.json"));

  auto again = build();
  EXPECT_EQ(run_to_text(again), first);
}

TEST_F(ExampleRun, ASavedRunGoesOnAsIfNeverStopped) {
  auto whole = build();
  const std::string expected = run_to_text(whole);

  auto first_half = build();
  ASSERT_TRUE(first_half) << first_half.error().alternate();
  EXPECT_EQ(testing::run_saved_midway(*first_half, 20), expected);
}

// Outputs share the series' columns: one taken midway shows the series as they were
// then, however they grow after it, and the run's own output is unchanged by it.
TEST_F(ExampleRun, AnOutputTakenMidwayStaysAsItWasWhileTheRunGoesOn) {
  auto simulator = build();
  ASSERT_TRUE(simulator) << simulator.error().alternate();
  MetricSeries series;
  std::optional<std::string> midway;
  std::optional<std::vector<NamedSeries>> kept;
  for (int steps = 0;; ++steps) {
    if (steps == 20) {
      auto named = series_output(series, simulator->time, simulator->shared_state.parameters);
      ASSERT_TRUE(named) << named.error().alternate();
      midway = testing::series_json(*named);
      kept = std::move(*named);
    }
    auto step = simulator->next();
    ASSERT_TRUE(step) << step.error().alternate();
    if (!*step) break;
    series.append(**step);
  }
  ASSERT_TRUE(kept);
  EXPECT_EQ(testing::series_json(*kept), *midway);
  EXPECT_EQ(testing::series_text(*simulator, series), read_text(fixtures_dir() + "/engine/example_series.json"));
}

// Observed every `observe_every` blocks over a period stretched to 800 blocks.
TEST_F(ExampleRun, ObservedEverySoManyBlocksCollectsItsGoldenSeries) {
  for (const std::uint64_t observe_every : {8, 100}) {
    SCOPED_TRACE(observe_every);
    auto simulator = build(testing::example_document(example_path(), 800, observe_every));
    EXPECT_EQ(run_to_text(simulator),
              read_text(fmt::format("{}/engine/example_series_every_{}.json", fixtures_dir(), observe_every)));
  }
}

}  // namespace
}  // namespace kvq::engine
