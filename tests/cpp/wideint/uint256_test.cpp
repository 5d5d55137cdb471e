// Text forms, narrowing and the small signed types; the arithmetic itself is checked
// against Python in differential_test.cpp.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "kvq/base/panic.hpp"
#include "kvq/wideint/int24.hpp"
#include "kvq/wideint/int256.hpp"
#include "kvq/wideint/uint160.hpp"
#include "kvq/wideint/uint256.hpp"

namespace kvq::wideint {
namespace {

// The arithmetic is usable in constant expressions.
static_assert((U256::pow2(200) >> 100) == U256::pow2(100));
// Unsigned arithmetic is modulo 2^256, so one past the maximum is zero.
static_assert(U256::max() + 1 == U256{});
static_assert((I256(-8) >> 1) == I256(-4));
// A count past the width fills with the sign bit, giving -1 here; a built-in shift by that much
// would be undefined.
static_assert((I256(-1) >> 300) == I256(-1));
// (2^128 - 1)^2 = 2^256 - 2^129 + 1, which is the maximum 2^256 - 1 less (2^129 - 2), so the full
// product fits without wrapping.
static_assert(U256::from_u128(~u128{0}) * U256::from_u128(~u128{0}) == U256::max() - (U256::pow2(129) - 2));

TEST(U256Text, ParsesDecimalAndHexAndRefusesTheRest) {
  const std::string max_decimal = "115792089237316195423570985008687907853269984665640564039457584007913129639935";
  struct Case {
    std::string text;
    std::optional<U256> expected;
  };
  // The refused decimal is 2^256, which has 78 digits like the maximum, so only an overflow check
  // can tell them apart. Hex overflows with a 65th significant digit, and a bare "0x" holds no
  // digits at all.
  const Case cases[] = {
      {"0", U256{}},
      {"18446744073709551616", U256::pow2(64)},
      {"0x1000000000000000000000000", U256::pow2(96)},
      {"0XfF", U256(255)},
      {max_decimal, U256::max()},
      {"0x" + std::string(64, 'f'), U256::max()},
      {"115792089237316195423570985008687907853269984665640564039457584007913129639936", std::nullopt},
      {"0x1" + std::string(64, '0'), std::nullopt},
      {"", std::nullopt},
      {"0x", std::nullopt},
      {"12a", std::nullopt},
      {"-1", std::nullopt},
      {" 1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(U256::from_string(c.text), c.expected) << '"' << c.text << '"';
  EXPECT_EQ(to_string(U256::max()), max_decimal);
  EXPECT_EQ(to_string(U256::pow2(64)), "18446744073709551616");  // a 19-digit chunk boundary
  EXPECT_EQ(to_hex(U256{}), "0");
}

// The range is lopsided: the magnitude 2^255 is accepted with a minus sign and refused without
// one.
TEST(I256Text, AcceptsExactlyTheSignedRange) {
  EXPECT_EQ(I256::from_string("-57896044618658097711785492504343953926634992332820282019728792003956564819968"),
            I256::min());
  EXPECT_EQ(I256::from_string("57896044618658097711785492504343953926634992332820282019728792003956564819967"),
            I256::max());
  EXPECT_EQ(I256::from_string("57896044618658097711785492504343953926634992332820282019728792003956564819968"),
            std::nullopt);
  EXPECT_EQ(I256::from_string("-0x10"), I256(-16));
  EXPECT_EQ(to_string(I256::min()), "-57896044618658097711785492504343953926634992332820282019728792003956564819968");
  // 2^255 has no positive I256, so the magnitude of the minimum has to come back unsigned.
  EXPECT_EQ(I256::min().unsigned_abs(), U256::pow2(255));
}

TEST(U160, NarrowsOnlyValuesBelowTwoToThe160) {
  EXPECT_EQ(U160::try_from(U256::pow2(160) - 1), U160::max());
  const auto too_wide = U160::try_from(U256::pow2(160));
  ASSERT_FALSE(too_wide.has_value());
  EXPECT_EQ(too_wide.error().message(), "value does not fit in 160 bits");
  // Widening back to U256 is implicit and exact.
  const U256 widened = U160::max();
  // The sum is taken in 256 bits, so it reaches 2^160 instead of wrapping to zero.
  EXPECT_EQ(widened + 1, U256::pow2(160));
}

// Wrapping subtraction keeps the low 160 bits of the 256-bit difference: borrows cross
// each limb and a negative difference wraps below 2^160, not 2^256.
TEST(U160, WrappingSubtractionAgreesWithTheMaskedWideDifference) {
  // Dereferences without a check, so each value passed must already be below 2^160.
  const auto narrow = [](const U256& value) { return *U160::try_from(value); };
  const U160 cases[][2] = {
      {narrow(U256(5)), narrow(U256(3))},
      {narrow(U256(3)), narrow(U256(5))},
      {narrow(U256::pow2(64)), narrow(U256(1))},
      {narrow(U256::pow2(128)), narrow(U256(1))},
      {U160{}, U160::max()},
      {U160{}, narrow(U256::pow2(159))},
      {U160::max(), U160::max()},
  };
  // 2^160 divides 2^256, so masking the wrapped wide difference gives the difference modulo 2^160:
  // 3 - 5 is 2^256 - 2 wide and 2^160 - 2 after the mask. Without the mask, `narrow` would
  // dereference an empty result.
  const U256 mask = U256::pow2(160) - 1;
  for (const auto& [a, b] : cases) EXPECT_EQ(wrapping_sub(a, b), narrow((U256(a) - U256(b)) & mask)) << a << " - " << b;
  static_assert(wrapping_sub(U160{}, U160(1)) == U160::max());
}

TEST(I24, CarriesTheTwosComplementPattern) {
  struct Case {
    std::uint32_t pattern;
    std::int32_t value;
  };
  // Patterns from 0x800000 up stand for the pattern minus 2^24: 0xF2762C is 15889964, and 15889964
  // - 16777216 = -887252.
  const Case cases[] = {{0x000000, 0}, {0x7FFFFF, 8388607}, {0x800000, -8388608}, {0xFFFFFF, -1}, {0xF2762C, -887252}};
  for (const auto& c : cases) {
    EXPECT_EQ(I24::from_pattern(c.pattern).value(), c.value) << std::hex << c.pattern;
    // The pattern of a negative value has its top eight bits clear: -1 gives 0xFFFFFF, not
    // 0xFFFFFFFF.
    EXPECT_EQ(I24(c.value).pattern(), c.pattern) << c.value;
  }
  EXPECT_EQ(I24::from_pattern(0x1FFFFFF).value(), -1);  // bits above 24 are ignored
  EXPECT_EQ(I24::try_from(8388608), std::nullopt);
  EXPECT_EQ(I24::try_from(-8388609), std::nullopt);
  // The constructor panics on the same value for which try_from returns nullopt.
  EXPECT_THROW(I24(8388608), kvq::Panic);
  // Order follows the signed value; compared as patterns, 0xFFFFFF would come after 0.
  EXPECT_LT(I24(-1), I24(0));
}

}  // namespace
}  // namespace kvq::wideint
