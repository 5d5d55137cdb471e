// The example document run end to end, offline, from the market data recorded beside
// it: the collected series equal the golden file, a second run gives the same bytes,
// and a run saved midway, read back and run on gives the same series. Stretched and
// observed every 8 or 100 blocks, every series it keeps equals its own golden file.
#include <gtest/gtest.h>

#include <cstdlib>

#include "kvq/config/config_file.hpp"
#include "kvq/engine/simulator_codec.hpp"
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

  // The series as JSON text, or the error's.
  static std::string output(const Simulator& simulator, const MetricSeries& series) {
    auto named = series_output(series, simulator.time, simulator.shared_state.parameters);
    return named ? testing::series_json(std::move(*named)) : named.error().alternate();
  }

  static std::string run(sim::Result<Simulator>& simulator) {
    if (!simulator) return simulator.error().alternate();
    auto series = simulator->collect_metric_series();
    return series ? output(*simulator, *series) : series.error().alternate();
  }

 private:
  market_data::testing::ScratchDir dir_;
};

TEST_F(ExampleRun, CollectsTheGoldenSeriesTheSameEveryTime) {
  auto simulator = build();
  const std::string first = run(simulator);
  ASSERT_TRUE(simulator);
  EXPECT_EQ(simulator->current_block, *simulator->time.stop_block + 1);
  EXPECT_EQ(first, read_text(fixtures_dir() + "/engine/example_series.json"));

  auto again = build();
  EXPECT_EQ(run(again), first);
}

TEST_F(ExampleRun, ASavedRunGoesOnAsIfNeverStopped) {
  auto whole = build();
  const std::string expected = run(whole);

  auto first_half = build();
  ASSERT_TRUE(first_half) << first_half.error().alternate();
  MetricSeries series;
  SeriesPlaces places;
  for (int i = 0; i < 20; ++i) {
    auto step = first_half->next();
    ASSERT_TRUE(step && *step);
    accumulate(series, **step, places);
  }
  const auto saved = serial::to_json(*first_half);
  ASSERT_TRUE(saved);
  auto restored = serial::from_json<Simulator>(*saved);
  ASSERT_TRUE(restored) << restored.error().text();
  EXPECT_EQ(serial::to_json(*restored), saved);
  while (true) {
    auto step = restored->next();
    ASSERT_TRUE(step) << step.error().alternate();
    if (!*step) break;
    accumulate(series, **step, places);
  }
  EXPECT_EQ(output(*restored, series), expected);
}

// Observed every `observe_every` blocks over a period stretched to 800 blocks.
TEST_F(ExampleRun, ObservedEverySoManyBlocksCollectsItsGoldenSeries) {
  for (const std::uint64_t observe_every : {8, 100}) {
    SCOPED_TRACE(observe_every);
    auto simulator = build(testing::example_document(example_path(), 800, observe_every));
    EXPECT_EQ(run(simulator),
              read_text(fmt::format("{}/engine/example_series_every_{}.json", fixtures_dir(), observe_every)));
  }
}

}  // namespace
}  // namespace kvq::engine
