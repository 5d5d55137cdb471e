// What building a document of many actions costs: the example document with 1,000 to
// 20,000 more pool actions in one agent, and 20,000 over 100 agents
// (engine/many_actions_document.hpp). The build should grow with the actions, however
// they are grouped. Timed: the build from the read document to the simulator; items:
// the actions added.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "kvq/config/config_file.hpp"

#include "engine/document_simulator.hpp"
#include "engine/example_document.hpp"
#include "engine/many_actions_document.hpp"

namespace {

using namespace kvq;

void BM_ManyActionsBuild(benchmark::State& bench) {
  const auto actions = static_cast<std::size_t>(bench.range(0));
  const auto agents = static_cast<std::size_t>(bench.range(1));
  const auto document = config::ConfigFile::from_yaml(
      engine::testing::with_many_actions(engine::testing::read_text(KVQ_EXAMPLE_DOCUMENT), actions, agents));
  if (!document) {
    bench.SkipWithError(document.error().text().c_str());
    return;
  }
  const auto market_data = engine::testing::cached_market_data(KVQ_EXAMPLE_CACHE, std::nullopt);
  for (auto _ : bench) {
    auto simulator = engine::testing::simulator_from_document(document->config, market_data);
    if (!simulator) {
      bench.SkipWithError(simulator.error().alternate().c_str());
      return;
    }
    benchmark::DoNotOptimize(simulator);
  }
  bench.SetItemsProcessed(bench.iterations() * static_cast<std::int64_t>(actions));
}
BENCHMARK(BM_ManyActionsBuild)
    ->Args({1'000, 1})
    ->Args({2'000, 1})
    ->Args({10'000, 1})
    ->Args({20'000, 1})
    ->Args({20'000, 100})
    ->Unit(benchmark::kMillisecond);

}  // namespace
