// The swap loop's arithmetic, one call per iteration over a fixed spread of inputs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "kvq/uniswap_v3/math/full_math.hpp"
#include "kvq/uniswap_v3/math/sqrt_price_math.hpp"
#include "kvq/uniswap_v3/math/swap_math.hpp"
#include "kvq/uniswap_v3/math/tick_math.hpp"

namespace {

using kvq::uniswap_v3::compute_swap_step;
using kvq::uniswap_v3::get_amount0_delta;
using kvq::uniswap_v3::get_next_sqrt_price_from_input;
using kvq::uniswap_v3::get_sqrt_ratio_at_tick;
using kvq::uniswap_v3::get_tick_at_sqrt_ratio;
using kvq::uniswap_v3::mul_div;
using kvq::wideint::I24;
using kvq::wideint::I256;
using kvq::wideint::u128;
using kvq::wideint::U160;
using kvq::wideint::U256;

// Ticks spread over the whole range, both signs.
std::vector<I24> spread_ticks() {
  std::vector<I24> ticks;
  for (std::int32_t t = -887272; t <= 887272; t += 7919) ticks.push_back(I24(t));
  return ticks;
}

std::vector<U160> spread_prices() {
  std::vector<U160> prices;
  for (const I24 tick : spread_ticks())
    prices.push_back(*U160::try_from(get_sqrt_ratio_at_tick(tick)->value() + 12345));
  prices.pop_back();  // just above MAX_SQRT_RATIO's tick
  return prices;
}

// Calls `call` once per iteration, cycling through `inputs`.
template <typename Input, typename Call>
void cycle(benchmark::State& state, const std::vector<Input>& inputs, Call call) {
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(call(inputs[i]));
    if (++i == inputs.size()) i = 0;
  }
}

void BM_get_sqrt_ratio_at_tick(benchmark::State& state) {
  cycle(state, spread_ticks(), [](I24 tick) { return get_sqrt_ratio_at_tick(tick); });
}
BENCHMARK(BM_get_sqrt_ratio_at_tick);

void BM_get_tick_at_sqrt_ratio(benchmark::State& state) {
  cycle(state, spread_prices(), [](const U160& price) { return get_tick_at_sqrt_ratio(price); });
}
BENCHMARK(BM_get_tick_at_sqrt_ratio);

// Operands as the amount math forms them: liquidity << 96 times a price difference over a price.
void BM_mul_div(benchmark::State& state) {
  const U256 numerator1 = U256::from_u128(u128{1'000'000'000'000'000'000ULL} * 1'000'003) << 96;
  cycle(state, spread_prices(), [&](const U160& a) { return mul_div(numerator1, a.value() >> 7, a); });
}
BENCHMARK(BM_mul_div);

struct StepInput {
  U160 current;
  U160 target;
  u128 liquidity;
  I256 amount;
  std::uint64_t fee;
};

// Steps of both directions, exact input and output, stopping short and reaching the target.
std::vector<StepInput> steps() {
  std::vector<StepInput> inputs;
  const u128 liquidity = u128{3'000'000'000'000'000'000ULL} * 1'000'000;
  for (std::int32_t tick = -400000; tick <= 400000; tick += 50021) {
    const U160 current = *get_sqrt_ratio_at_tick(I24(tick));
    const U160 below = *get_sqrt_ratio_at_tick(I24(tick - 60));
    const U160 above = *get_sqrt_ratio_at_tick(I24(tick + 60));
    for (const std::int64_t amount : {1'000'000'000'000'000LL, 1'000'000'000'000'000'000LL})
      for (const std::int64_t sign : {1, -1}) {
        inputs.push_back({current, below, liquidity, I256(sign * amount), 3000});
        inputs.push_back({current, above, liquidity, I256(sign * amount), 500});
      }
  }
  return inputs;
}

void BM_compute_swap_step(benchmark::State& state) {
  cycle(state, steps(),
        [](const StepInput& s) { return compute_swap_step(s.current, s.target, s.liquidity, s.amount, s.fee); });
}
BENCHMARK(BM_compute_swap_step);

// The step's two wide divisions alone, over the same inputs: the token0 amount between
// the prices, and the price that an input amount of token0 moves to.
void BM_get_amount0_delta(benchmark::State& state) {
  cycle(state, steps(), [](const StepInput& s) { return get_amount0_delta(s.current, s.target, s.liquidity, true); });
}
BENCHMARK(BM_get_amount0_delta);

void BM_get_next_sqrt_price_from_input(benchmark::State& state) {
  cycle(state, steps(), [](const StepInput& s) {
    return get_next_sqrt_price_from_input(s.current, s.liquidity, s.amount.unsigned_abs(), true);
  });
}
BENCHMARK(BM_get_next_sqrt_price_from_input);

}  // namespace
