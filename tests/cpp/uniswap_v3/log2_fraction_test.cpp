#include <gtest/gtest.h>

#include <cstdint>

#include "kvq/uniswap_v3/math/detail/log2_fraction.hpp"
#include "wideint/vector_check.hpp"

namespace kvq::uniswap_v3::detail {
namespace {

using wideint::u128;

constexpr u128 ONE = u128{1} << 127;  // the mantissa of 1.0

// The smallest mantissa whose squaring yields at least `fraction` (the squaring's result
// rises with the mantissa).
u128 first_mantissa_reaching(std::uint64_t fraction) {
  u128 low = ONE, high = ~u128{0};
  while (low < high) {
    const u128 middle = low + (high - low) / 2;
    if (log2_fraction_by_squaring(middle) >= fraction)
      high = middle;
    else
      low = middle + 1;
  }
  return low;
}

TEST(Log2Fraction, Ends) {
  EXPECT_EQ(log2_fraction_by_squaring(ONE), 0U);
  EXPECT_EQ(log2_fraction_by_squaring(~u128{0}), 16383U);
  EXPECT_EQ(log2_fraction(ONE), 0U);
  EXPECT_EQ(log2_fraction(~u128{0}), 16383U);
}

// The quick estimate must hand over to the squaring wherever the two could differ: at
// and beside every point where the result steps, and at random mantissas.
TEST(Log2Fraction, AgreesWithTheSquaringWhereItSteps) {
  kvq::testing::CaseStream stream(0x10c2);
  int mismatches = 0;
  for (int i = 0; i < 1500 && mismatches < 5; ++i) {
    const std::uint64_t fraction = 1 + stream.below(16383);
    const u128 step = first_mantissa_reaching(fraction);
    for (const u128 r : {step - 2, step - 1, step, step + 1, step + 2, ONE | stream.bits(127).low128()}) {
      if (log2_fraction(r) == log2_fraction_by_squaring(r)) continue;
      ++mismatches;
      ADD_FAILURE() << "mantissa 0x" << kvq::testing::hex(wideint::U256::from_u128(r)) << ": " << log2_fraction(r)
                    << " but the squaring gives " << log2_fraction_by_squaring(r);
    }
  }
}

}  // namespace
}  // namespace kvq::uniswap_v3::detail
