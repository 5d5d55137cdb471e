#include <gtest/gtest.h>

#include <random>

#include "kvq/uniswap_v3/collector/fees_calculator.hpp"
#include "uniswap_v3/pool_state_fixture.hpp"

#include "kvq/revertible/revertible_log.hpp"
#include "kvq/revertible/views.hpp"
#include "kvq/uniswap_v3/math/swap_math.hpp"
#include "kvq/uniswap_v3/math/tick_math.hpp"
#include "kvq/uniswap_v3/state/tick_bitmap.hpp"

namespace kvq::uniswap_v3 {
namespace {

using namespace testing;
using wideint::I24;
using wideint::I256;
using wideint::U160;
using wideint::U256;

constexpr wideint::u128 kLiquidity = 1'000'000'000'000'000'000ULL;

U160 price_at(std::int32_t tick) { return *get_sqrt_ratio_at_tick(I24(tick)); }

// One position of kLiquidity over [-600, 600), the price at tick 0.
UniswapV3MetricsCollector one_range() {
  UniswapV3MetricsCollector c = empty_collector();
  c.last_tick = I24(0);
  c.last_sqrt_price_x96 = price_at(0);
  c.last_liquidity = kLiquidity;
  c.ticks_liquidity_net = {{I24(-600), static_cast<wideint::i128>(kLiquidity)},
                           {I24(600), -static_cast<wideint::i128>(kLiquidity)}};
  return c;
}

// The map search answers what the pool's bitmap answers for the same ticks.
TEST(FeesCalculator, MapSearchAgreesWithTheBitmap) {
  std::mt19937 rng(5);
  for (int round = 0; round < 24; ++round) {
    const std::int32_t spacing = std::array{1, 10, 60, 200}[round % 4];
    BitmapWords words;
    revertible::RevertibleLog<revertible::change_t<BitmapWords>> log;
    TickNets ticks;
    std::uniform_int_distribution<std::int32_t> compressed(-600, 600);
    for (int i = 0; i < 40; ++i) {
      const I24 t(compressed(rng) * spacing);
      if (ticks.contains(t)) continue;
      ASSERT_TRUE(flip_tick(revertible::view_of(words, log.recorder()), t, I24(spacing)));
      ticks.emplace(t, 1);
    }
    std::uniform_int_distribution<std::int32_t> query(-700 * spacing, 700 * spacing);
    for (int q = 0; q < 200; ++q) {
      const I24 tick(query(rng));
      for (bool lte : {true, false}) {
        EXPECT_EQ(next_initialized_tick_in_map(ticks, tick, I24(spacing), lte),
                  next_initialized_tick_within_one_word(words, tick, I24(spacing), lte))
            << "tick " << tick.value() << " spacing " << spacing << " lte " << lte;
      }
    }
  }
}

TEST(FeesCalculator, NothingToSwapPaysNothing) {
  const UniswapV3MetricsCollector c = one_range();
  EXPECT_EQ(compute_swap_fees(c, true, I256{}, price_at(-60)), U256{});
  EXPECT_EQ(compute_swap_fees(c, true, I256(1000), c.last_sqrt_price_x96), U256{});
}

// A swap that stays inside the range pays the fee of the steps it takes: an exact
// input consumed in one step pays the input minus what moved the price.
TEST(FeesCalculator, SwapInsideTheRangePaysTheStepFee) {
  const UniswapV3MetricsCollector c = one_range();
  const I256 amount(1'000'000'000'000ULL);
  const U160 limit = *U160::try_from(U256(MIN_SQRT_RATIO) + U256(1));
  // Downwards from tick 0 the first step ends at tick 0 itself (the word's edge), where
  // the price already is; the second runs towards -600 and stops short of it.
  auto step = compute_swap_step(c.last_sqrt_price_x96, price_at(-600), kLiquidity, amount, c.fee);
  ASSERT_TRUE(step);
  ASSERT_NE(step->sqrt_ratio_next_x96, price_at(-600));
  EXPECT_EQ(compute_swap_fees(c, true, amount, limit), step->fee_amount);
  EXPECT_EQ(step->fee_amount + step->amount_in, U256(1'000'000'000'000ULL));
}

// Past the range's lower tick the liquidity is gone: the steps down to the limit cross
// word edges at zero liquidity and pay nothing, so the total is the fee of reaching -600.
TEST(FeesCalculator, LiquidityRunsOutAtTheCrossedTick) {
  const UniswapV3MetricsCollector c = one_range();
  const I256 huge(I256::from_bits(U256::pow2(200)));
  auto to_edge = compute_swap_step(c.last_sqrt_price_x96, price_at(-600), kLiquidity, huge, c.fee);
  ASSERT_TRUE(to_edge);
  EXPECT_EQ(compute_swap_fees(c, true, huge, price_at(-40'000)), to_edge->fee_amount);

  // Exact output upwards: the fee is charged on the input side all the same.
  const I256 out = -I256(1'000'000);
  auto up = compute_swap_step(c.last_sqrt_price_x96, price_at(255 * 60), kLiquidity, out, c.fee);
  ASSERT_TRUE(up);
  EXPECT_EQ(compute_swap_fees(c, false, out, price_at(887'000)), up->fee_amount);
}

TEST(FeesCalculator, RefusesWhatThePoolWouldRefuse) {
  UniswapV3MetricsCollector crossing = one_range();
  crossing.ticks_liquidity_net[I24(-600)] = 2 * static_cast<wideint::i128>(kLiquidity);
  const I256 huge(I256::from_bits(U256::pow2(200)));
  auto below_zero = compute_swap_fees(crossing, true, huge, price_at(-1200));
  ASSERT_FALSE(below_zero);
  EXPECT_EQ(below_zero.error().to_string(), "LS");

  UniswapV3MetricsCollector no_spacing = one_range();
  no_spacing.tick_spacing = I24(0);
  auto refused = compute_swap_fees(no_spacing, true, I256(1000), price_at(-60));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "tick spacing must be positive to replay a swap");
}

}  // namespace
}  // namespace kvq::uniswap_v3
