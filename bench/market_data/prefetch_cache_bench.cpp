// The prefetch cache's per-block update, which every historical series runs once per
// simulated block: idle beyond its look-ahead, and with a running window that the
// simulation has not reached (the task is not even looked at).
#include <benchmark/benchmark.h>

#include <latch>
#include <memory>

#include "kvq/market_data/engine_access/prefetch_cache.hpp"

namespace {

using namespace kvq::market_data;

// Waits at the gate until the benchmark ends, so its window stays unfinished.
struct GatedFetcher {
  using Item = std::uint64_t;
  std::expected<std::vector<Item>, kvq::sim::SimulatorError> fetch(std::uint64_t, std::uint64_t) const {
    gate->wait();
    return std::vector<Item>{};
  }
  std::latch* gate = nullptr;
};

void BM_UpdateIdleBeyondLookAhead(benchmark::State& state) {
  const StateRuntime runtime(std::make_shared<AsyncRuntime>(1));
  Cache<GatedFetcher> cache;
  cache.chunk_size = 100'000;
  cache.max_cache = 1'000'000;
  cache.cached_up_to = 20'000'000;
  std::uint64_t block = 17'000'000;
  for (auto _ : state) benchmark::DoNotOptimize(cache.update(std::nullopt, block++ % 18'000'000, runtime));
}
BENCHMARK(BM_UpdateIdleBeyondLookAhead);

void BM_UpdateBeforeRunningWindow(benchmark::State& state) {
  std::latch gate(1);
  const StateRuntime runtime(std::make_shared<AsyncRuntime>(1));
  auto cache = Cache<GatedFetcher>::start(std::make_shared<const GatedFetcher>(GatedFetcher{&gate}), 100'000, 1'000'000,
                                          false, 17'000'000, std::nullopt, runtime);
  for (auto _ : state) benchmark::DoNotOptimize(cache.update(std::nullopt, 16'999'999, runtime));
  gate.count_down();
}
BENCHMARK(BM_UpdateBeforeRunningWindow);

}  // namespace
