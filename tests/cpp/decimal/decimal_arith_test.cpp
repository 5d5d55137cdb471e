/*
 * Checks decimal arithmetic, comparison and normalization, mostly through printed text, which
 * shows the scale and the NaN state that numeric equality would hide. Hand-picked cases cover
 * rounding, overflow and zero divisors, and a table of reference vectors then repeats the four
 * operators on many operands. Both go through the same helper that picks an operator from a
 * character. One test also counts allocations during a chain of operations.
 */
#include <gtest/gtest.h>

#include "core/alloc_counter.hpp"
#include "core/vectors.hpp"
#include "decimal/decimal_text.hpp"
#include "kvq/decimal/decimal.hpp"

namespace kvq::decimal {
namespace {

using test::d;

// Gives text so that 0.00 differs from 0 and a NaN result can be compared, since NaN is unequal to
// itself. Any character other than the first three divides.
std::string apply(char op, const Decimal& a, const Decimal& b) {
  switch (op) {
    case '+': return (a + b).to_string();
    case '-': return (a - b).to_string();
    case '*': return (a * b).to_string();
    default: return (a / b).to_string();
  }
}

TEST(DecimalArithmetic, KnownResults) {
  struct Case {
    std::string_view a;
    char op;
    std::string_view b;
    std::string result;
  };
  // The largest mantissa, 2^96 - 1. It is odd, so adding 0.5 is a tie that rounds to the even
  // 2^96, which no longer fits and gives NaN, while adding 0.4 rounds back to it.
  const std::string max = "79228162514264337593543950335";
  // Products are cut to 28 places with ties to even: 15e-29 and 25e-29 both become 2e-28, and
  // 35e-29 becomes 4e-28. In the sum ending in ...0335 plus 1e-28 the mantissa reaches 2^96, so
  // one place is dropped and ...50336 rounds to ...5034.
  const Case cases[] = {
      {"1.5", '+', "2.25", "3.75"},
      {"1.0", '+', "-1.00", "0.00"},
      {"-5", '-', "-7", "2"},
      {max, '+', "1", "NaN"},
      {max, '-', "-0.5", "NaN"},
      {max, '+', "0.4", max},
      {"7.9228162514264337593543950335", '+', "0.0000000000000000000000000001", "7.922816251426433759354395034"},
      {"1.5", '*', "1.5", "2.25"},
      {"-2", '*', "3.000", "-6.000"},
      {"0.0000000000000001", '*', "0.0000000000000001", "0.0000000000000000000000000000"},
      {"0.000000000000005", '*', "0.00000000000001", "0.0000000000000000000000000000"},
      {"0.000000000000015", '*', "0.00000000000001", "0.0000000000000000000000000002"},
      {"0.000000000000025", '*', "0.00000000000001", "0.0000000000000000000000000002"},
      {"0.000000000000035", '*', "0.00000000000001", "0.0000000000000000000000000004"},
      {"0.000000000000025", '*', "0.0000000000001", "0.0000000000000000000000000025"},
      {"0.25", '*', "0.0000000000000000000000000002", "0.0000000000000000000000000000"},
      {"0.75", '*', "0.0000000000000000000000000002", "0.0000000000000000000000000002"},
      {"10000000000000000", '*', "10000000000000000", "NaN"},
      {"1", '/', "3", "0.3333333333333333333333333333"},
      {"2", '/', "3", "0.6666666666666666666666666667"},
      {"1", '/', "8", "0.125"},
      {"1.0000", '/', "8", "0.1250"},
      {"6", '/', "2.0", "3"},
      {"1.00", '/', "1", "1.00"},
      {"20000", '/', "3", "6666.6666666666666666666666667"},
      {"1", '/', "0", "NaN"},
      {"0", '/', "0.00", "NaN"},
      {max, '/', "0.1", "NaN"},
      {max, '/', "-1", "-" + max},
      {"-0.5", '/', "2", "-0.25"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(apply(c.op, d(c.a), d(c.b)), c.result) << c.a << ' ' << c.op << ' ' << c.b;
  }
}

TEST(DecimalArithmetic, NaNPropagatesAndComparisonsWithItAreFalse) {
  const Decimal nan = Decimal::nan(), one(1);
  for (char op : {'+', '-', '*', '/'}) {
    // The result is parsed back from its text, so this also relies on "NaN" being readable.
    EXPECT_TRUE(Decimal::from_str(apply(op, nan, one))->is_nan());
    EXPECT_TRUE(Decimal::from_str(apply(op, one, nan))->is_nan());
  }
  EXPECT_FALSE(nan == nan);
  EXPECT_TRUE(nan != one);
  EXPECT_FALSE(nan < one);
  EXPECT_FALSE(nan >= one);
  EXPECT_FALSE(one <= nan);
}

TEST(DecimalArithmetic, ComparisonIsNumeric) {
  EXPECT_TRUE(d("1.0") == d("1.00"));
  // Equality ignores the scale, while identical() tells 1.0 from 1.00.
  EXPECT_FALSE(d("1.0").identical(d("1.00")));
  EXPECT_TRUE(d("-0") == d("0.000"));
  EXPECT_TRUE(d("-2") < d("-1.5"));
  EXPECT_TRUE(d("0.0000000000000000000000000001") > d("0"));
  // Both sides have the same mantissa and differ only in scale. Bringing them to one scale would
  // multiply the larger by 10^28, far past 128 bits.
  EXPECT_TRUE(d("79228162514264337593543950335") > d("7.9228162514264337593543950335"));
  EXPECT_TRUE(d("-79228162514264337593543950335") < d("-7.9228162514264337593543950335"));
}

TEST(DecimalArithmetic, MinMaxAbsNegation) {
  // Equal values with different scales show which argument is returned: the first, for min and for
  // max.
  EXPECT_EQ(min(d("1.0"), d("1.00")).to_string(), "1.0");
  EXPECT_EQ(max(d("1.00"), d("1.0")).to_string(), "1.00");
  EXPECT_EQ(min(d("2"), d("-3")).to_string(), "-3");
  EXPECT_EQ(max(d("2"), d("-3")).to_string(), "2");
  EXPECT_TRUE(min(d("1"), Decimal::nan()).is_nan());
  EXPECT_TRUE(max(Decimal::nan(), d("1")).is_nan());
  EXPECT_EQ(d("-2.50").abs().to_string(), "2.50");
  EXPECT_EQ((-d("2.50")).to_string(), "-2.50");
  EXPECT_EQ((-d("0")).to_string(), "0");
}

// Trailing fraction zeros go, on either side of 2^64 and across it; the sign and the
// integer digits stay.
TEST(DecimalArithmetic, NormalizedDropsTrailingFractionZeros) {
  // The mantissas of the last two cases shrink to 2^64 and 2^64 - 1, the values on either side of
  // the 64-bit limit.
  const char* cases[][2] = {
      {"1.500", "1.5"},
      {"-1.500", "-1.5"},
      {"1200", "1200"},
      {"0.0000000000000000000000000000", "0"},
      {"-0.00", "-0"},
      {"100000000000000000000.00000000", "100000000000000000000"},
      {"7922816251426433759354395033.5", "7922816251426433759354395033.5"},
      {"79228162514.264337593500000000", "79228162514.2643375935"},
      {"18446744073709551.6160000000", "18446744073709551.616"},
      {"1844674407370955.16150000000", "1844674407370955.1615"},
  };
  for (const auto& [text, normal] : cases) EXPECT_EQ(d(text).normalized().to_string(), normal) << text;
  EXPECT_TRUE(Decimal::nan().normalized().is_nan());
}

TEST(DecimalArithmetic, HotOperationsDoNotAllocate) {
  const Decimal a = d("12345.6789"), b = d("-0.000321");
  // Created after the operands are parsed, so parsing is not counted, and read before any
  // expectation runs.
  test::AllocationCounter allocations;
  Decimal sink = a + b;
  sink = sink * a;
  sink = sink / b;
  sink = sink - a;
  const bool less = a < b;
  EXPECT_EQ(allocations.count(), 0u);
  EXPECT_FALSE(less);
  EXPECT_FALSE(sink.is_nan());
}

// Random operands of every size and scale against Python's decimal with the same
// precision and half-to-even rounding.
TEST(DecimalArithmetic, AgreesWithTheReference) {
  const auto rows = test::read_vectors("decimal_arith.txt");
  // A vector file that cannot be opened reads as no rows, and the loop would then pass without
  // checking anything.
  ASSERT_GT(rows.size(), 1000u);
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 4u);
    // A row holds left operand, operator, right operand and expected text.
    EXPECT_EQ(apply(row[1][0], d(row[0]), d(row[2])), row[3]) << row[0] << ' ' << row[1] << ' ' << row[2];
  }
}

}  // namespace
}  // namespace kvq::decimal
