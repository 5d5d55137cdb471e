// The swap step's path for operands below 2^128 against its general path, and the
// narrow price and amount helpers against the general functions: wherever the narrow
// ones give a value it is the general one's to the bit, and they give one for the common
// case. Edge operands from a table, then seeded random ones.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>

#include "kvq/base/expects.hpp"
#include "kvq/base/panic.hpp"
#include "kvq/uniswap_v3/math/detail/narrow_step_math.hpp"
#include "kvq/uniswap_v3/math/detail/swap_step_paths.hpp"
#include "kvq/uniswap_v3/math/sqrt_price_math.hpp"
#include "kvq/uniswap_v3/math/swap_math.hpp"
#include "kvq/uniswap_v3/math/tick_math.hpp"
#include "revertible/panic_text.hpp"

namespace kvq::uniswap_v3 {
namespace {

using wideint::I24;
using wideint::I256;
using wideint::u128;
using wideint::U160;
using wideint::U256;
// Named in full: a suite's own helpers may have a detail namespace too.
namespace step = kvq::uniswap_v3::detail;

constexpr u128 MAX_U128 = ~u128{0};

// What the general step gives, with a stopped run as nothing.
std::optional<std::expected<SwapStep, Error>> general_step(const U160& current, const U160& target, u128 liquidity,
                                                           const I256& amount, std::uint64_t fee) {
  try {
    return step::swap_step_general(current, target, liquidity, amount, fee);
  } catch (const kvq::Panic&) {
    return std::nullopt;
  }
}

struct Operands {
  U160 current;
  U160 target;
  u128 liquidity;
  I256 amount;
  std::uint64_t fee;
};

std::optional<SwapStep> widened(const std::optional<step::NarrowStep>& step) {
  if (!step) return std::nullopt;
  return step->widened();
}

// The narrow step for an amount whose sign the caller knows gives the same step, or
// none, as the one that reads the sign, also where the caller checked the fee and the
// prices once; an amount of the other sign gives none, for the general path to take.
void expect_same_signed_steps(const Operands& o, const std::optional<step::NarrowStep>& narrow) {
  const auto& [c, t, l, a, f] = o;
  const bool exact_in = !a.is_negative();
  EXPECT_EQ(widened(exact_in ? step::swap_step_narrow_signed<true>(c, t, l, a, f)
                             : step::swap_step_narrow_signed<false>(c, t, l, a, f)),
            widened(narrow));
  EXPECT_FALSE(exact_in ? step::swap_step_narrow_signed<false>(c, t, l, a, f)
                        : step::swap_step_narrow_signed<true>(c, t, l, a, f));
  if (f < step::PIPS && !c.is_zero() && !t.is_zero()) {
    EXPECT_EQ(widened(exact_in ? step::swap_step_narrow_signed<true, true>(c, t, l, a, f)
                               : step::swap_step_narrow_signed<false, true>(c, t, l, a, f)),
              widened(narrow));
  }
}

// Returns whether the narrow path gave a step.
bool expect_same_step(const Operands& o) {
  SCOPED_TRACE(::testing::Message() << "current " << o.current.value() << " target " << o.target.value()
                                    << " liquidity " << U256::from_u128(o.liquidity) << " amount " << o.amount
                                    << " fee " << o.fee);
  const std::optional<step::NarrowStep> narrow =
      step::swap_step_narrow(o.current, o.target, o.liquidity, o.amount, o.fee);
  expect_same_signed_steps(o, narrow);
  if (!narrow) return false;
  const auto general = general_step(o.current, o.target, o.liquidity, o.amount, o.fee);
  if (!general || !general->has_value()) {
    ADD_FAILURE() << "the narrow path gave a step where the general one fails";
    return true;
  }
  EXPECT_EQ(narrow->widened(), **general);
  EXPECT_EQ(compute_swap_step(o.current, o.target, o.liquidity, o.amount, o.fee), **general);
  return true;
}

// The price and amount helpers against the general functions, for the same operands.
void expect_same_moves(const U160& price, const U160& other, u128 liquidity, u128 amount) {
  SCOPED_TRACE(::testing::Message() << "price " << price.value() << " other " << other.value() << " liquidity "
                                    << U256::from_u128(liquidity) << " amount " << U256::from_u128(amount));
  for (const bool add : {true, false}) {
    const auto by_token0 = step::price_after_amount0(price.value().low128(), liquidity, amount, add);
    if (by_token0) {
      EXPECT_EQ(U160::from_u128(*by_token0),
                get_next_sqrt_price_from_amount0_rounding_up(price, liquidity, U256::from_u128(amount), add));
    }
    const auto by_token1 = step::price_after_amount1(price.value().low128(), liquidity, amount, add);
    if (by_token1) {
      EXPECT_EQ(U160::from_u128(*by_token1),
                get_next_sqrt_price_from_amount1_rounding_down(price, liquidity, U256::from_u128(amount), add));
    }
  }
  for (const bool round_up : {true, false}) {
    EXPECT_EQ(step::amount0_between(price, other, liquidity, round_up),
              get_amount0_delta(price, other, liquidity, round_up));
    EXPECT_EQ(step::amount1_between(price, other, liquidity, round_up),
              get_amount1_delta(price, other, liquidity, round_up));
  }
}

TEST(SwapStepPaths, EdgeOperandsAgree) {
  const U160 one = 1, low = U160(std::uint64_t{1} << 32), q96 = *U160::try_from(U256::pow2(96));
  const U160 top = *U160::try_from(U256::from_u128(MAX_U128));
  const U160 above_top = *U160::try_from(U256::pow2(128));
  const Operands cases[] = {
      {q96, top, MAX_U128, I256::from_bits(U256::from_u128(MAX_U128)), 0},
      {top, q96, MAX_U128, -I256::from_bits(U256::from_u128(MAX_U128 >> 1)), 999'999},
      {q96, one, 1, I256(1), 3000},
      {one, low, 1, I256(-1), 500},
      {q96, q96, 1'000'000, I256(1'000), 3000},       // no move
      {q96, low, 1'000'000, I256(0), 0},              // nothing to swap
      {q96, low, 1'000'000, I256(0), 3000},           // the general path stops the run
      {top, above_top, MAX_U128, I256(1'000), 3000},  // a price past the narrow range
      {q96, top, 0, I256(1'000), 3000},               // no liquidity
      {q96, top, MAX_U128, I256(1'000), 1'000'000},   // the whole amount as fee
      // The liquidity's top limb zero or not, both directions, reaching the target or not.
      {low, top, (u128{1} << 64) - 1, I256::from_bits(U256::from_u128(MAX_U128)), 3000},
      {top, low, (u128{1} << 64) - 1, -I256::from_bits(U256::from_u128(MAX_U128 >> 1)), 500},
      {q96, low, u128{1} << 64, I256(1'000'000'000), 3000},
      {low, q96, (u128{1} << 64) - 1, I256(-1'000'000'000), 100},
  };
  for (const Operands& o : cases) expect_same_step(o);
  for (const U160& price : {one, low, q96, top})
    for (const u128 amount : {u128{0}, u128{1}, MAX_U128})
      for (const u128 liquidity : {u128{1}, u128{1} << 64, MAX_U128}) expect_same_moves(price, q96, liquidity, amount);
}

// A stretch without liquidity: the short path gives the general one's step, at any
// price and amount, and leaves to it the operands where it fails or stops the run.
TEST(SwapStepPaths, StretchWithoutLiquidityAgrees) {
  const U160 q96 = *U160::try_from(U256::pow2(96));
  const U160 above_top = *U160::try_from(U256::pow2(128) + U256(12345));
  const U160 highest = *get_sqrt_ratio_at_tick(I24(887'272));
  const I256 largest = I256::from_bits(U256::pow2(255) - U256(1));
  const I256 most_negative = I256::from_bits(U256::pow2(255));
  const Operands given[] = {
      {q96, above_top, 0, I256(1'000), 3000}, {above_top, q96, 0, I256(-1'000), 500},
      {highest, q96, 0, largest, 999'999},    {q96, highest, 0, most_negative, 0},
      {q96, q96, 0, I256(1), 10000},          {U160(1), q96, 0, I256(-1), 100},
  };
  for (const Operands& o : given) {
    SCOPED_TRACE(::testing::Message() << "current " << o.current.value() << " target " << o.target.value() << " amount "
                                      << o.amount << " fee " << o.fee);
    const auto shortcut = step::swap_step_without_liquidity(o.current, o.target, o.liquidity, o.amount, o.fee);
    ASSERT_TRUE(shortcut.has_value());
    const auto general = general_step(o.current, o.target, o.liquidity, o.amount, o.fee);
    ASSERT_TRUE(general && general->has_value());
    EXPECT_EQ(*shortcut, **general);
    EXPECT_EQ(compute_swap_step(o.current, o.target, o.liquidity, o.amount, o.fee), **general);
  }
  const Operands left_to_the_general_path[] = {
      {q96, above_top, 0, I256(0), 3000},           // nothing to swap: the fee check stops the run
      {q96, above_top, 0, I256(1'000), 1'000'000},  // the whole amount as fee
      {q96, U160(0), 0, I256(1'000), 3000},         // no price
      {q96, above_top, 1, I256(1'000), 3000},       // liquidity
  };
  for (const Operands& o : left_to_the_general_path)
    EXPECT_FALSE(step::swap_step_without_liquidity(o.current, o.target, o.liquidity, o.amount, o.fee));
}

// The token0 amount's quick verdict against the exact amount, both roundings, where the
// operands' widths bound it most loosely: the least numerator and greatest denominator
// and limit for their widths when the verdict is "beyond", the reverse when "within",
// at and next to the width margins where the verdict switches.
TEST(SwapStepPaths, Amount0VerdictHoldsAtTheWidthMargins) {
  const auto ones = [](int width) { return width == 128 ? MAX_U128 : (u128{1} << width) - 1; };
  const auto power = [](int width) { return u128{1} << (width - 1); };
  const auto check = [](u128 x, u128 y, u128 liquidity, u128 limit, std::optional<bool> expected) {
    SCOPED_TRACE(::testing::Message() << "x " << U256::from_u128(x) << " y " << U256::from_u128(y) << " liquidity "
                                      << U256::from_u128(liquidity) << " limit " << U256::from_u128(limit));
    const std::optional<bool> verdict = step::amount0_clearly_within(x, y, x - y, liquidity, limit);
    if (expected) {
      EXPECT_EQ(verdict, expected);
    }
    if (!verdict) return;
    for (const bool round_up : {true, false}) {
      const U256 amount = *get_amount0_delta(U160::from_u128(x), U160::from_u128(y), liquidity, round_up);
      EXPECT_EQ(amount <= U256::from_u128(limit), *verdict) << "round_up " << round_up;
    }
  };
  const int price_width = 97, difference_width = 80, limit_width = 60;
  for (int excess = -5; excess <= 4; ++excess) {
    SCOPED_TRACE(::testing::Message() << "excess " << excess);
    const int liquidity_width = excess + 2 * price_width + limit_width - difference_width - 96;
    // Beyond the limit where the widths say so, however small the amount for them.
    const u128 largest = ones(price_width);
    check(largest, largest - power(difference_width), power(liquidity_width), ones(limit_width),
          excess >= 2 ? std::optional<bool>(false) : std::nullopt);
    // Within it where they say so, however large the amount.
    const u128 smallest = power(price_width);
    check(smallest + ones(difference_width), smallest, ones(liquidity_width), power(limit_width),
          excess <= -3 ? std::optional<bool>(true) : std::nullopt);
  }
  // No verdict from widths for a zero move or a zero limit: a zero amount is within any
  // limit, and an amount rounded up to 1 is beyond a zero one.
  check(u128{1} << 40, u128{1} << 40, MAX_U128, 1, std::nullopt);
  check((u128{1} << 100) + 1, u128{1} << 100, 1, 0, std::nullopt);
}

TEST(SwapStepPaths, RandomOperandsAgree) {
  std::mt19937_64 rng(20261214);
  // Values of random bit widths up to `bits`, so that small and large ones both occur.
  const auto narrow = [&](unsigned bits) {
    const unsigned width = 1 + static_cast<unsigned>(rng() % bits);
    const u128 value = (u128{rng()} << 64) | rng();
    return width == 128 ? value : value & ((u128{1} << width) - 1);
  };
  const auto price = [&] {
    // Mostly the prices of ticks, near which pools trade, sometimes any value.
    if (rng() % 4 == 0) {
      const u128 p = narrow(128);
      return *U160::try_from(U256::from_u128(p == 0 ? 1 : p));
    }
    const auto tick = static_cast<std::int32_t>(rng() % 1'774'545) - 887'272;
    const U160 at_tick = *get_sqrt_ratio_at_tick(I24(tick));
    return at_tick.value().limbs[2] == 0 ? at_tick : U160(rng() | 1);
  };
  static constexpr std::uint64_t TIERS[] = {0, 100, 500, 3000, 10000};
  int narrow_steps = 0;
  const int cases = 100'000;
  for (int n = 0; n < cases; ++n) {
    const U160 current = price();
    // Targets near the price, as ticks are, or anywhere.
    const U160 target = rng() % 2 ? price() : *U160::try_from(current.value() + (rng() % 1'000'000));
    const u128 liquidity = narrow(128);
    const u128 magnitude = narrow(128);
    const I256 amount =
        rng() % 2 ? I256::from_bits(U256::from_u128(magnitude)) : -I256::from_bits(U256::from_u128(magnitude >> 1));
    const std::uint64_t fee = rng() % 4 ? TIERS[rng() % 5] : rng() % 1'000'000;
    narrow_steps += expect_same_step({current, target, liquidity, amount, fee});
    expect_same_moves(current, target, liquidity == 0 ? 1 : liquidity, magnitude);
    if (::testing::Test::HasFailure()) return;
  }
  // Operands like these are what the narrow path is for.
  EXPECT_GT(narrow_steps, cases / 2);
}

// A caller that checks the prices and the fee once for all its steps must have them
// right: a zero price or a whole fee stops the run in checked builds, where the step
// would otherwise divide by zero or price a step that pays nothing in.
TEST(SwapStepPaths, PrecheckedStepsRefuseWhatTheCallerCheckedInCheckedBuilds) {
  if (!kPreconditionsChecked) GTEST_SKIP() << "preconditions are compiled out in this build";
  const U160 price = *get_sqrt_ratio_at_tick(I24(0));
  const U160 lower = *get_sqrt_ratio_at_tick(I24(-60));
  const I256 amount = I256::from_i128(1'000'000);
  const auto prechecked = [&](const U160& current, const U160& target, std::uint64_t fee) {
    return kvq::testing::panic_text(
        [&] { step::swap_step_narrow_signed<true, true>(current, target, u128{1} << 60, amount, fee); });
  };
  EXPECT_EQ(prechecked(price, lower, 3000), "<no panic>");
  // The failure's kind, not the condition's spelling, which a reformatting changes.
  for (const std::string& text :
       {prechecked(U160{}, lower, 3000), prechecked(price, U160{}, 3000), prechecked(price, lower, 1'000'000)})
    EXPECT_TRUE(text.starts_with("precondition failed: ")) << text;
}

}  // namespace
}  // namespace kvq::uniswap_v3
