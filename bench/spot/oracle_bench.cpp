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

void BM_GetSpotTwoHopPath(benchmark::State& state) {
  const SpotOracle oracle = two_hop_oracle();
  const kvq::sim::SimulationTime time{};
  const TokenSymbol weth = *TokenSymbol::create("WETH");
  const TokenSymbol dai = *TokenSymbol::create("DAI");
  for (auto _ : state) benchmark::DoNotOptimize(oracle.get_spot(weth, dai, time, 100));
}
BENCHMARK(BM_GetSpotTwoHopPath);

void BM_GetSpotOwnPair(benchmark::State& state) {
  const SpotOracle oracle = two_hop_oracle();
  const kvq::sim::SimulationTime time{};
  const TokenSymbol weth = *TokenSymbol::create("WETH");
  const TokenSymbol usdc = *TokenSymbol::create("USDC");
  for (auto _ : state) benchmark::DoNotOptimize(oracle.get_spot(weth, usdc, time, 100));
}
BENCHMARK(BM_GetSpotOwnPair);

}  // namespace
