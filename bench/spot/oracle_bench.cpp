// One spot lookup through a two-hop path: WETH in DAI over WETH/USDC and DAI/USDC,
// the second factor inverted; the cost of the two pair keys, the path and two
// source values. The direct lookup of a configured pair for comparison.
#include <benchmark/benchmark.h>

#include "kvq/spot/spot_oracle.hpp"

namespace {

using namespace kvq::spot;
using kvq::core::TokenSymbol;

SpotProcess constant(const char* pair, double value) {
  return SpotProcess{CustomSpotOracle{*kvq::core::TokenSymbolPair::from_str(pair), {{0, value}}}};
}

SpotOracle two_hop_oracle() {
  return *SpotOracle::create(*TokenSymbol::create("USDC"), ExecutionMode::Simulation,
                             {constant("WETH/USDC", 1800.0), constant("DAI/USDC", 1.001)});
}

void lookups(benchmark::State& state, const char* base, const char* quote) {
  const SpotOracle oracle = two_hop_oracle();
  const kvq::sim::SimulationTime time{};
  const TokenSymbol a = *TokenSymbol::create(base);
  const TokenSymbol b = *TokenSymbol::create(quote);
  for (auto _ : state) benchmark::DoNotOptimize(oracle.get_spot(a, b, time, 100));
}

void BM_GetSpotTwoHopPath(benchmark::State& state) { lookups(state, "WETH", "DAI"); }
BENCHMARK(BM_GetSpotTwoHopPath);

void BM_GetSpotOwnPair(benchmark::State& state) { lookups(state, "WETH", "USDC"); }
BENCHMARK(BM_GetSpotOwnPair);

}  // namespace
