// The pool's actions as the engine runs them: request resolved, state changed through
// the change log, wallets settled. Swaps alternate direction so the pool returns to
// its starting range, and every iteration is one whole request.
#include <benchmark/benchmark.h>

#include "uniswap_v3/pool_harness.hpp"

namespace {

using kvq::uniswap_v3::testing::empty_pool;
using kvq::uniswap_v3::testing::PoolHarness;
using kvq::uniswap_v3::testing::raw_burn;
using kvq::uniswap_v3::testing::raw_collect;
using kvq::uniswap_v3::testing::raw_mint;
using kvq::uniswap_v3::testing::raw_swap;
using kvq::wideint::I24;
using kvq::wideint::I256;
using kvq::wideint::U160;
using kvq::wideint::U256;

const U160 kPriceOne = *U160::try_from(U256::pow2(96));

// A pool at tick 0 with ten nested positions: ticks ±60, ±120, ..., ±600 initialised.
struct SwapPool {
  PoolHarness harness{empty_pool(kPriceOne, I24(60), 3000)};
  kvq::core::EthAddr owner = harness.add_wallet("bench", 4'000'000'000'000'000'000, 4'000'000'000'000'000'000);
  SwapPool() {
    for (std::int32_t k = 1; k <= 10; ++k)
      if (!harness.run(raw_mint(-60 * k, 60 * k, 1'000'000'000'000'000), owner)) std::abort();
  }
};

void run_or_abort(benchmark::State& state, PoolHarness& pool, kvq::uniswap_v3::RawUniswapV3Action action,
                  const kvq::core::EthAddr& owner) {
  if (!pool.run(std::move(action), owner)) state.SkipWithError("the action failed");
}

void BM_SwapWithinOneRange(benchmark::State& state) {
  SwapPool pool;
  bool down = true;
  for (auto _ : state) {
    run_or_abort(state, pool.harness, raw_swap(down, I256::from_i128(1'000'000)), pool.owner);
    down = !down;
  }
}
BENCHMARK(BM_SwapWithinOneRange);

void BM_SwapCrossingTenTicks(benchmark::State& state) {
  SwapPool pool;
  const U160 low = *kvq::uniswap_v3::get_sqrt_ratio_at_tick(I24(-630));
  const U160 high = *kvq::uniswap_v3::get_sqrt_ratio_at_tick(I24(30));
  const I256 plenty = I256::from_i128(1'000'000'000'000'000);
  // Down to tick -630 crosses -60 ... -600; back up to tick 30 crosses -600 ... 0.
  bool down = true;
  for (auto _ : state) {
    run_or_abort(state, pool.harness, raw_swap(down, plenty, down ? low : high), pool.owner);
    down = !down;
  }
}
BENCHMARK(BM_SwapCrossingTenTicks);

void BM_Mint(benchmark::State& state) {
  SwapPool pool;
  for (auto _ : state) run_or_abort(state, pool.harness, raw_mint(-300, 300, 1'000'000), pool.owner);
}
BENCHMARK(BM_Mint);

void BM_Burn(benchmark::State& state) {
  SwapPool pool;
  for (auto _ : state) run_or_abort(state, pool.harness, raw_burn(-600, 600, 1'000), pool.owner);
}
BENCHMARK(BM_Burn);

// Half of the widest position burnt first, so that every collect pays out a unit of each token.
void BM_Collect(benchmark::State& state) {
  SwapPool pool;
  if (!pool.harness.run(raw_burn(-600, 600, 500'000'000'000'000), pool.owner)) std::abort();
  for (auto _ : state) run_or_abort(state, pool.harness, raw_collect(-600, 600, 1, 1), pool.owner);
}
BENCHMARK(BM_Collect);

}  // namespace
