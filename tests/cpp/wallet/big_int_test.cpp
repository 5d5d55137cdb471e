/*
 * Checks a signed integer of any length, built from a sign and 32-bit digits with the least
 * significant first. The tests cover its decimal text, the single form each value must have
 * whatever digits or arithmetic produced it, and its ordering.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "kvq/wallet/big_int.hpp"

namespace kvq::wallet {
namespace {

// Takes seven 32-bit digits, so it lies beyond the built-in integer types.
const BigInt kTwoTo200 = BigInt(1) << 200;

TEST(BigInt, DecimalText) {
  // The smallest int64 is an edge case because its magnitude, 2^63, does not fit in an int64.
  const struct {
    BigInt value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {-5, "-5"},
      {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
      {kTwoTo200, "1606938044258990275541962092341162602522202993782792835301376"},
      {BigInt(0) - kTwoTo200, "-1606938044258990275541962092341162602522202993782792835301376"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value.str(), c.text);
}

TEST(BigInt, DigitsAreNormalised) {
  EXPECT_EQ(BigInt::from_digits(std::vector<std::uint32_t>{5, 0, 0}), 5);
  EXPECT_EQ(BigInt::from_digits(std::vector<std::uint32_t>{5, 0, 0}).digits().size(), 1u);
  // A zero must drop the sign it was given, or there would be two zeros.
  const BigInt negative_zero = BigInt::from_digits(std::vector<std::uint32_t>{0, 0}, true);
  EXPECT_EQ(negative_zero, 0);
  EXPECT_FALSE(negative_zero.is_negative());
  EXPECT_TRUE(BigInt(0).digits().empty());
  // 2^64 has digits {0, 0, 1}: taking 1 away borrows through both lower digits and leaves two.
  EXPECT_EQ((BigInt(1) << 64) - 1, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(BigInt(std::numeric_limits<std::uint64_t>::max()).digits().size(), 2u);
  EXPECT_EQ(kTwoTo200 - kTwoTo200, 0);
  EXPECT_EQ(BigInt(5) - 7, -2);
  EXPECT_EQ(BigInt(-2) + 7, 5);
}

// Sign first, then the magnitude's length, then its digits from the most significant.
TEST(BigInt, Ordering) {
  // These are 2^64 + 9 and 2^65: comparing from the lowest digit would put them the wrong way
  // round.
  const BigInt three_digits = BigInt::from_digits(std::vector<std::uint32_t>{9, 0, 1});
  const BigInt larger_top = BigInt::from_digits(std::vector<std::uint32_t>{0, 0, 2});
  // Strictly ascending, so comparing two indices gives the expected order of their values,
  // equality included.
  const BigInt ascending[] = {BigInt(0) - kTwoTo200,
                              BigInt(0) - larger_top,
                              BigInt(0) - three_digits,
                              std::numeric_limits<std::int64_t>::min(),
                              -1,
                              0,
                              1,
                              std::numeric_limits<std::uint64_t>::max(),
                              three_digits,
                              larger_top,
                              kTwoTo200,
                              kTwoTo200 + 1};
  for (std::size_t i = 0; i < std::size(ascending); ++i) {
    for (std::size_t j = 0; j < std::size(ascending); ++j) {
      SCOPED_TRACE(ascending[i].str() + " vs " + ascending[j].str());
      EXPECT_EQ(ascending[i] <=> ascending[j], i <=> j);
    }
  }
}

}  // namespace
}  // namespace kvq::wallet
