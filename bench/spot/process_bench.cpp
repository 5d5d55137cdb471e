// One refresh's worth of stochastic steps: ten sources (white noise, Brownian
// motion and Ornstein-Uhlenbeck mixed), each with its own normal generator,
// stepped one block (12 s) further per iteration. Also one normal draw alone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "kvq/spot/normal_process.hpp"
#include "kvq/spot/process_build.hpp"

namespace {

using namespace kvq::spot;

struct Source {
  StochasticProcess process;
  NormalProcess normal;
};

std::vector<Source> ten_sources() {
  const auto pair = *kvq::core::TokenSymbolPair::from_str("WETH/USDC");
  const ProcessKind kinds[] = {ProcessKind::Wgn, ProcessKind::Gbm, ProcessKind::OU};
  std::vector<Source> out;
  for (int i = 0; i < 10; ++i)
    out.push_back({*build_process(kinds[i % 3], pair, {2.0, 0.1, 0.3}, 0), NormalProcess::standard()});
  return out;
}

void BM_AdvanceTenProcesses(benchmark::State& state) {
  auto sources = ten_sources();
  std::int64_t t = 0;
  for (auto _ : state) {
    t += 12;
    for (Source& s : sources) benchmark::DoNotOptimize(s.process.advance(s.normal, t));
  }
  state.SetItemsProcessed(state.iterations() * 10);
}
BENCHMARK(BM_AdvanceTenProcesses);

void BM_NormalDraw(benchmark::State& state) {
  NormalProcess normal = NormalProcess::standard();
  for (auto _ : state) benchmark::DoNotOptimize(normal.draw());
}
BENCHMARK(BM_NormalDraw);

}  // namespace
