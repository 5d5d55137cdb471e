// What building a document of many actions costs: the example document with 1,000 to
// 20,000 more pool actions in one agent, and 20,000 over 100 agents
// (engine/many_actions_document.hpp). The build should grow with the actions, however
// they are grouped. Timed: the build from the read document to the simulator; items:
// the actions added.
#include <benchmark/benchmark.h>

#include <cstddef>

#include "document_builds.hpp"
#include "engine/example_document.hpp"
#include "engine/many_actions_document.hpp"

namespace {

using namespace kvq;

void BM_ManyActionsBuild(benchmark::State& bench) {
  const auto actions = static_cast<std::size_t>(bench.range(0));
  const auto agents = static_cast<std::size_t>(bench.range(1));
  engine::testing::time_builds(
      bench, engine::testing::with_many_actions(engine::testing::read_text(KVQ_EXAMPLE_DOCUMENT), actions, agents),
      bench.range(0));
}
BENCHMARK(BM_ManyActionsBuild)
    ->Args({1'000, 1})
    ->Args({2'000, 1})
    ->Args({10'000, 1})
    ->Args({20'000, 1})
    ->Args({20'000, 100})
    ->Unit(benchmark::kMillisecond);

}  // namespace
