/*
 * Checks the 256-bit multiply-then-divide helpers, whose product may need 512 bits while the
 * quotient must fit 256. A hand-written table fixes both roundings and both failures, then random
 * operands compare power-of-two denominators with the long division. That loop leaves out a
 * quotient of MAX, so the case where only rounding up overflows has its own test. The last test
 * pins the error texts.
 */
#include <gtest/gtest.h>

#include <expected>
#include <random>

#include "kvq/uniswap_v3/math/error.hpp"
#include "kvq/uniswap_v3/math/full_math.hpp"
#include "kvq/wideint/long_division.hpp"

namespace kvq::uniswap_v3 {
namespace {

using wideint::U256;

const U256 MAX = U256::max();

TEST(FullMath, MulDivRoundsEachWayAndReportsFailures) {
  // Each row holds the result rounded down and rounded up; they differ only when there is a
  // remainder, as in 5 * 3 / 2 = 7.5, which gives 7 and 8.
  struct Case {
    U256 a, b, denominator;
    std::expected<U256, MathError> down, up;
  };
  const auto overflow = std::unexpected(MathError::overflow());
  const auto by_zero = std::unexpected(MathError::division_by_zero());
  const Case cases[] = {
      {5, 3, 2, U256(7), U256(8)},
      {6, 3, 2, U256(9), U256(9)},
      {MAX, MAX, MAX, MAX, MAX},  // a 512-bit product, no remainder
      {MAX, MAX - 1, MAX, MAX - 1, MAX - 1},
      {MAX, MAX, MAX - 1, overflow, overflow},  // quotient just above 2^256 - 1
      {U256::pow2(255), 2, 1, overflow, overflow},
      {MAX, 2, 2, MAX, MAX},
      {MAX, 3, 3, MAX, MAX},
      {U256::pow2(255) + 1, 2, 2, U256::pow2(255) + 1, U256::pow2(255) + 1},
      {MAX, 1, 2, MAX >> 1, (MAX >> 1) + 1},
      {1, 1, 0, by_zero, by_zero},
      {0, 0, 0, by_zero, by_zero},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mul_div(c.a, c.b, c.denominator), c.down) << c.a << " * " << c.b << " / " << c.denominator;
    EXPECT_EQ(mul_div_rounding_up(c.a, c.b, c.denominator), c.up) << c.a << " * " << c.b << " / " << c.denominator;
  }
}

// Powers of two are divided by shifting; the long division is the reference, at every
// word boundary and beside it, with operands of every width; so is it for the fee
// accounting's product scaled by 2^-128.
TEST(FullMath, PowerOfTwoDenominatorsMatchTheLongDivision) {
  std::mt19937_64 random(5);
  const auto operand = [&] {
    U256 x;
    // Draws 0 to 4 limbs, so operands range from zero to the full 256 bits and the quotients
    // include both fitting and overflowing ones.
    const std::size_t limbs = random() % 5;
    for (std::size_t i = 0; i < limbs; ++i) x.limbs[i] = random();
    return x;
  };
  for (const unsigned shift : {0U, 1U, 63U, 64U, 65U, 127U, 128U, 129U, 191U, 192U, 255U}) {
    const U256 denominator = U256::pow2(shift);
    for (int i = 0; i < 200; ++i) {
      const U256 a = operand();
      const U256 b = operand();
      const wideint::U256Quotient q = wideint::divide_to_u256(full_mul(a, b).limbs, denominator.limbs);
      const std::expected<U256, MathError> down =
          q.fits ? std::expected<U256, MathError>(q.quot) : std::unexpected(MathError::overflow());
      EXPECT_EQ(mul_div(a, b, denominator), down) << a << " * " << b << " / 2^" << shift;
      // With b below 2^128 the product stays below 2^384, so the quotient fits 256 bits and `down`
      // holds a value here.
      if (shift == 128 && b.fits_u128()) {
        EXPECT_EQ(mul_div_q128(a, b.low128()), down.value()) << a << " * " << b;
      }
      // A quotient of MAX is skipped because adding 1 for a remainder would wrap the expected
      // value around to 0.
      if (q.fits && q.quot != MAX) {
        EXPECT_EQ(mul_div_rounding_up(a, b, denominator), q.inexact ? q.quot + 1 : q.quot)
            << a << " * " << b << " / 2^" << shift;
      }
    }
  }
}

TEST(FullMath, RoundingUpPastTheTopOverflows) {
  // (MAX - 1)^2 = (MAX - 2) * MAX + 1: the quotient is MAX with a remainder, so rounding
  // it up needs 257 bits.
  EXPECT_EQ(mul_div(MAX - 1, MAX - 1, MAX - 2), MAX);
  EXPECT_EQ(mul_div_rounding_up(MAX - 1, MAX - 1, MAX - 2), std::unexpected(MathError::overflow()));
}

TEST(FullMath, DivRoundingUp) {
  EXPECT_EQ(div_rounding_up(7, 2), U256(4));
  EXPECT_EQ(div_rounding_up(8, 2), U256(4));
  EXPECT_EQ(div_rounding_up(MAX, 1), MAX);
  EXPECT_EQ(div_rounding_up(0, 5), U256(0));
  // A zero divisor is an error here too, not a silent 0.
  const auto by_zero = div_rounding_up(1, 0);
  ASSERT_FALSE(by_zero.has_value());
  EXPECT_EQ(by_zero.error().message(), "division by zero");
}

TEST(FullMath, FullMulIsExact) {
  // MAX squared is 2^512 - 2^257 + 1, so the high half is 2^256 - 2 and the low half is 1.
  const wideint::U512 product = full_mul(MAX, MAX);
  EXPECT_EQ(product.high(), MAX - 1);
  EXPECT_EQ(product.low(), U256(1));
}

TEST(MathError, DisplayTexts) {
  EXPECT_EQ(MathError::division_by_zero().message(), "division by zero");
  EXPECT_EQ(MathError::zero().message(), "zero");
  EXPECT_EQ(MathError::overflow().message(), "ovewrflow");
  EXPECT_EQ(MathError::custom(condition::PRICE_ABOVE_QUOTIENT).message(), "failed condition: sqrt_px96 > quotient");
  // Wrapping a MathError in Error must leave its text unchanged.
  EXPECT_EQ(Error(MathError::overflow()).message(), "ovewrflow");
}

}  // namespace
}  // namespace kvq::uniswap_v3
