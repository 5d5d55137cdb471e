// Building the example back-test (examples/backtest.yaml) offline from its recorded
// cache, as the product builds one: the document read from its text, then the pool's
// state at the start and its 3,000 blocks of records read from the cache into the
// replay. Timed: the whole build, from the text to the simulator. Items: the blocks.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "kvq/config/config_file.hpp"

#include "engine/document_simulator.hpp"

namespace {

using namespace kvq;

std::string example_backtest() {
  std::ifstream in(KVQ_EXAMPLE_BACKTEST_DOCUMENT);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void BM_ExampleBacktestBuild(benchmark::State& bench) {
  constexpr std::int64_t kBlocks = 3'000;
  const std::string text = example_backtest();
  const auto market_data = engine::testing::cached_market_data(KVQ_EXAMPLE_BACKTEST_CACHE, std::nullopt);
  for (auto _ : bench) {
    const auto document = config::ConfigFile::from_yaml(text);
    if (!document) {
      bench.SkipWithError(document.error().text().c_str());
      return;
    }
    auto simulator = engine::testing::simulator_from_document(document->config, market_data);
    if (!simulator) {
      bench.SkipWithError(simulator.error().alternate().c_str());
      return;
    }
    benchmark::DoNotOptimize(simulator);
  }
  bench.SetItemsProcessed(bench.iterations() * kBlocks);
}
BENCHMARK(BM_ExampleBacktestBuild)->Unit(benchmark::kMillisecond);

}  // namespace
