#include "kvq/uniswap_v3/full_math.hpp"

#include <gtest/gtest.h>

#include <expected>

#include "kvq/uniswap_v3/error.hpp"

namespace kvq::uniswap_v3 {
namespace {

using wideint::U256;

const U256 MAX = U256::max();

TEST(FullMath, MulDivRoundsEachWayAndReportsFailures) {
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
  const wideint::U512 product = full_mul(MAX, MAX);
  EXPECT_EQ(product.high(), MAX - 1);
  EXPECT_EQ(product.low(), U256(1));
}

TEST(MathError, DisplayTexts) {
  EXPECT_EQ(MathError::division_by_zero().message(), "division by zero");
  EXPECT_EQ(MathError::zero().message(), "zero");
  EXPECT_EQ(MathError::overflow().message(), "ovewrflow");
  EXPECT_EQ(MathError::custom(condition::PRICE_ABOVE_QUOTIENT).message(), "failed condition: sqrt_px96 > quotient");
  EXPECT_EQ(Error(MathError::overflow()).message(), "ovewrflow");
}

}  // namespace
}  // namespace kvq::uniswap_v3
