/*
 * Checks a single swap step: from a price, a target, the liquidity and a signed remaining amount,
 * it must give the next price, both token amounts and the fee. Positive amounts are exact input
 * and negative ones exact output, while the direction follows from where the target lies relative
 * to the start. After a table of known steps come the boundary where an amount just suffices,
 * failures returned as errors, and an invariant whose breach raises a panic instead.
 */
#include <gtest/gtest.h>

#include <string>

#include "kvq/base/panic.hpp"
#include "kvq/uniswap_v3/math/swap_math.hpp"
#include "uniswap_v3/known_prices.hpp"

namespace kvq::uniswap_v3 {
namespace {

using wideint::I256;
using wideint::u128;
using wideint::U160;
using wideint::U256;

using known::LIQUIDITY;
using known::TICK_0;
using known::TICK_100;
using known::TICK_MINUS_100;
using known::u160;
using known::u256;

// With liquidity 10^18 and targets 100 ticks away, about 5 * 10^15 is needed, so 10^15 stops short
// and 10^17 is more than enough.
const I256 E15 = I256(1'000'000'000'000'000);
const I256 E17 = I256(100'000'000'000'000'000);

TEST(SwapStep, KnownSteps) {
  struct Case {
    const char* what;
    U160 target;
    I256 amount_remaining;
    std::uint64_t fee_pips;
    SwapStep expected;
  };
  // The fee has two forms. Exact input that stops short charges what is left over: 10^15 * 997000
  // / 1000000 = 997000000000000 goes in, and the fee is the other 3000000000000. Otherwise it is
  // added on top and rounded up: 5012269623051204 * 3000 / 997000 gives 15082055034257. Starting
  // at the target moves nothing and charges nothing, though an amount remains.
  const Case cases[] = {
      {"exact input stops short",
       TICK_MINUS_100,
       E15,
       3000,
       {u160("79149250711305166342700278159"), u256("997000000000000"), u256("996006981039903"),
        u256("3000000000000")}},
      {"exact input reaches the target",
       TICK_MINUS_100,
       E17,
       3000,
       {TICK_MINUS_100, u256("5012269623051204"), u256("4987272070749096"), u256("15082055034257")}},
      {"exact output stops short",
       TICK_100,
       -E15,
       3000,
       {u160("79307469984248586179723674011"), u256("1001001001001002"), u256("1000000000000000"),
        u256("3012039120365")}},
      {"exact output reaches the target",
       TICK_100,
       -E17,
       3000,
       {TICK_100, u256("5012269623051204"), u256("4987272070749096"), u256("15082055034257")}},
      {"no fee, stops short",
       TICK_MINUS_100,
       E15,
       0,
       {u160("79149013500763574019524425911"), u256("1000000000000000"), u256("999000999000999"), U256{}}},
      {"no fee, reaches the target",
       TICK_MINUS_100,
       E17,
       0,
       {TICK_MINUS_100, u256("5012269623051204"), u256("4987272070749096"), U256{}}},
      {"exact input at the target already", TICK_0, E15, 3000, {TICK_0, U256{}, U256{}, U256{}}},
      {"exact output at the target already", TICK_0, -E15, 3000, {TICK_0, U256{}, U256{}, U256{}}},
  };
  for (const auto& c : cases) {
    const auto step = compute_swap_step(TICK_0, c.target, LIQUIDITY, c.amount_remaining, c.fee_pips);
    // The result must hold a value before its fields are read below.
    ASSERT_TRUE(step.has_value()) << c.what << ": " << step.error();
    EXPECT_EQ(step->sqrt_ratio_next_x96, c.expected.sqrt_ratio_next_x96) << c.what;
    EXPECT_EQ(step->amount_in, c.expected.amount_in) << c.what;
    EXPECT_EQ(step->amount_out, c.expected.amount_out) << c.what;
    EXPECT_EQ(step->fee_amount, c.expected.fee_amount) << c.what;
  }
}

TEST(SwapStep, ExactOutputReachingTheTargetExactlyIsCapped) {
  // Ask for exactly what the move to the target yields.
  const auto to_target = compute_swap_step(TICK_0, TICK_100, LIQUIDITY, -E17, 3000);
  ASSERT_TRUE(to_target.has_value());
  // Output is requested as a negative amount, so the amount the first step paid out is negated.
  const I256 exact = -I256::from_bits(to_target->amount_out);
  const auto step = compute_swap_step(TICK_0, TICK_100, LIQUIDITY, exact, 3000);
  ASSERT_TRUE(step.has_value());
  EXPECT_EQ(step->sqrt_ratio_next_x96, TICK_100);
  // Rounding must not pay out more than was requested, even when the request is met exactly at the
  // target.
  EXPECT_EQ(step->amount_out, to_target->amount_out);
}

TEST(SwapStep, ReachesTheTargetExactlyWhenTheAmountSuffices) {
  // The token0 amount to the target, paid in (price falling) or paid out (price rising):
  // that amount reaches the target, one unit less stops short of it.
  struct Case {
    const char* what;
    U160 target;
    bool exact_in;
  };
  const Case cases[] = {{"exact input, price falling", TICK_MINUS_100, true},
                        {"exact output, price rising", TICK_100, false}};
  for (const auto& c : cases) {
    // The sign alone turns the same magnitude into exact input or exact output.
    const I256 direction = c.exact_in ? I256(1) : I256(-1);
    // A zero fee keeps the amount to the target undiluted, so one unit decides whether the step
    // arrives. The generous 10^17 first measures that amount.
    const auto full = compute_swap_step(TICK_0, c.target, LIQUIDITY, direction * E17, 0);
    ASSERT_TRUE(full.has_value()) << c.what;
    const U256 needed = c.exact_in ? full->amount_in : full->amount_out;
    for (const bool enough : {true, false}) {
      const U256 amount = enough ? needed : needed - 1;
      const auto step = compute_swap_step(TICK_0, c.target, LIQUIDITY, direction * I256::from_bits(amount), 0);
      ASSERT_TRUE(step.has_value()) << c.what;
      // This checks both sides of the boundary at once: the target is reached with `needed` and
      // must not be reached with `needed - 1`.
      EXPECT_EQ(step->sqrt_ratio_next_x96 == c.target, enough) << c.what << (enough ? ", enough" : ", one short");
      // The whole amount is used even when the step stops short, as no fee is taken from it.
      EXPECT_EQ(c.exact_in ? step->amount_in : step->amount_out, amount) << c.what;
    }
  }
}

// These failures come back in the result and leave the caller running, unlike the broken invariant
// in the last test.
TEST(SwapStep, MathFailuresBecomeErrors) {
  // From a zero price the step falls short of the target and has no price to move.
  const auto zero_price = compute_swap_step(U160{}, TICK_0, LIQUIDITY, E15, 3000);
  ASSERT_FALSE(zero_price.has_value());
  EXPECT_EQ(zero_price.error().message(), "failed condition: sqrt_px96 > Uint::ZERO");
  // Without liquidity nothing is needed to reach the target, so the step just gets there.
  const auto no_liquidity = compute_swap_step(TICK_0, TICK_MINUS_100, 0, E15, 3000);
  ASSERT_TRUE(no_liquidity.has_value());
  EXPECT_EQ(no_liquidity->sqrt_ratio_next_x96, TICK_MINUS_100);
  EXPECT_EQ(no_liquidity->amount_in, U256{});
  // A zero target price fails inside the amount computation.
  const auto zero_target = compute_swap_step(TICK_0, U160{}, LIQUIDITY, E15, 3000);
  ASSERT_FALSE(zero_target.has_value());
  // The message names the sorted lower ratio, not the starting price as in the first case, which
  // tells the two zero-price failures apart.
  EXPECT_EQ(zero_target.error().message(), "failed condition: sqrt_ratio_ax96 > U160::ZERO");
}

// Zero less its fee is still zero, which is not below the amount, and the exception for equal
// values requires a zero fee, so 3000 breaks both halves of the condition.
TEST(SwapStep, FeeDeductionInvariantStopsTheRun) {
  // A zero exact input with a fee cannot have the fee taken from it.
  try {
    (void)compute_swap_step(TICK_0, TICK_MINUS_100, LIQUIDITY, I256(0), 3000);
    // Reached when the call returns normally, so a missing panic fails the test instead of passing
    // silently.
    FAIL() << "expected the run to stop";
  } catch (const kvq::Panic& panic) {
    // The text is compared whole, including its line break and indentation, so reformatting the
    // asserted condition may require changing it here.
    EXPECT_EQ(std::string(panic.what()),
              "assertion failed: amount_remaining_less_fee < amount_remaining ||\n"
              "    (fee_pips == Uint::ZERO && amount_remaining_less_fee == amount_remaining)");
  }
}

}  // namespace
}  // namespace kvq::uniswap_v3
