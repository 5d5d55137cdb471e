/*
 * Checks that whole_units, which turns an amount in smallest units into whole tokens, gives the
 * same decimal as dividing by the power of ten, down to its scale and sign.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "kvq/wallet/units.hpp"
#include "wallet/wallet_fixtures.hpp"

namespace kvq::wallet {
namespace {

using namespace testing;

// Moving the point must give the divide's digits and scale exactly: valuations and the
// series they feed print them.
TEST(WholeUnits, MatchesTheDivideDigitForDigit) {
  struct Case {
    std::string_view amount;
    std::uint8_t decimals;
  };
  // The cases reach the edges of the decimal: trailing zeros, a negative zero, the largest
  // mantissa, results near 28 places, and 29 decimals, whose power of ten does not fit.
  for (const Case c : {Case{"1500000", 6},
                       {"1234567", 6},
                       {"1000", 18},
                       {"-2500", 3},
                       {"-0", 4},
                       {"0.000", 2},
                       {"12.3400", 2},
                       {"79228162514264337593543950335", 1},
                       {"79228162514264337593543950330", 28},
                       {"1.5", 27},
                       {"1.5", 28},
                       {"7", 0},
                       {"NaN", 6},
                       {"5", 29}}) {
    SCOPED_TRACE(::testing::Message() << c.amount << " / 10^" << int(c.decimals));
    const Decimal amount = dec(c.amount);
    const Decimal expected = amount / pow10_decimal(c.decimals);
    const Decimal got = whole_units(amount, c.decimals);
    // Compared part by part, because 1.5 and 1.50 are equal in value but differ in mantissa and
    // scale.
    EXPECT_EQ(got.is_nan(), expected.is_nan());
    EXPECT_EQ(got.mantissa(), expected.mantissa());
    EXPECT_EQ(got.scale(), expected.scale());
    EXPECT_EQ(got.is_negative(), expected.is_negative());
  }
}

}  // namespace
}  // namespace kvq::wallet
