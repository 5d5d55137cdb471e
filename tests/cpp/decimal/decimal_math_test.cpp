/*
 * Checks the decimal functions on operands parsed from text, mostly by comparing the printed
 * result digit for digit. Arguments outside a function's domain, and results too large for a
 * Decimal, are expected to come back as NaN. Where the last digits depend on rounding, a small
 * tolerance is used. The final test runs rows of a reference file through the same functions.
 */
#include <gtest/gtest.h>

#include "core/vectors.hpp"
#include "decimal/decimal_text.hpp"
#include "kvq/decimal/decimal_math.hpp"

namespace kvq::decimal {
namespace {

using test::d;

TEST(DecimalMath, DomainsAndExactValues) {
  struct Case {
    // One pointer type for six functions, so a row can name its function directly; only an
    // overload taking and returning a Decimal fits.
    Decimal (*fn)(const Decimal&);
    const char* name;
    std::string_view x, result;
  };
  const Case cases[] = {
      {ln, "ln", "0", "NaN"},
      {ln, "ln", "-1", "NaN"},
      {ln, "ln", "1", "0"},
      {ln, "ln", "NaN", "NaN"},
      {log10, "log10", "0", "NaN"},
      {log10, "log10", "1000", "3"},
      {log10, "log10", "0.001", "-3"},
      {sqrt, "sqrt", "-4", "NaN"},
      {sqrt, "sqrt", "0", "0"},
      {sqrt, "sqrt", "2.25", "1.5"},
      {sqrt, "sqrt", "4", "2"},
      {exp, "exp", "0", "1"},
      {exp, "exp", "100", "NaN"},
      {exp, "exp", "-100", "NaN"},
      {exp, "exp", "67.5", "NaN"},
      {erf, "erf", "0", "0"},
      {erf, "erf", "10", "1"},
      {erf, "erf", "-10", "-1"},
      {normal_cdf, "normal_cdf", "0", "0.5"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.fn(d(c.x)).to_string(), c.result) << c.name << "(" << c.x << ")";
  EXPECT_EQ(exp(d("1")).to_string(), "2.7182818284590452353602874714");
  EXPECT_EQ(sqrt(d("2")).to_string(), "1.4142135623730950488016887242");
  EXPECT_EQ(ln(d("2")).to_string(), "0.6931471805599453094172321215");
  // These bracket the range of exp: e^66 is about 4.6e28, still under the largest decimal of about
  // 7.9e28, while e^67.5 is about 2e29 and gives NaN. On the other side e^-66 is about 2e-29,
  // which rounds to zero at 28 places, yet -100 is refused with NaN.
  EXPECT_FALSE(exp(d("66")).is_nan());
  EXPECT_EQ(exp(d("-66")).to_string(), "0");
}

TEST(DecimalMath, Powers) {
  struct Case {
    std::string_view base, exponent, result;
  };
  // An exponent written 10.000 counts as the integer 10. Zero to a negative power gives 0, not
  // NaN, and base 1 stays 1 for an exponent far beyond 32 bits, whereas 2 to the power 4294967296
  // overflows to NaN.
  const Case cases[] = {
      {"2", "3", "8"},
      {"2", "-1", "0.5"},
      {"0", "0", "1"},
      {"0", "-1", "0"},
      {"1", "1000000000000", "1"},
      {"7.5", "1", "7.5"},
      {"2", "10", "1024"},
      {"2", "10.000", "1024"},
      {"10", "40", "NaN"},
      {"2", "4294967296", "NaN"},
      {"1.0001", "1000000", "NaN"},
      {"1.0001", "1", "1.0001"},
      {"1.0001", "0", "1"},
      {"NaN", "2", "NaN"},
      {"2", "NaN", "NaN"},
      {"1.0001", "-1", "0.9999000099990000999900009999"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pow(d(c.base), d(c.exponent)).to_string(), c.result) << c.base << "**" << c.exponent;
  // A non-integral exponent copies the sign of the base onto the result.
  const Decimal root = pow(d("-4"), d("0.5"));
  EXPECT_LT((root - d("-2")).abs(), d("0.0000000000000000000001"));
  // Both logarithms are rounded before the division, so the quotient is held to a tolerance and
  // not to the exact text 3.
  const Decimal log8base2 = ln(d("8")) / ln(d("2"));
  EXPECT_LT((log8base2 - d("3")).abs(), d("0.000000000000000000000001"));
}

TEST(DecimalMath, TickPriceBaseConvertsExactly) {
  // No double equals 1.0001 exactly; the conversion has to give the short decimal without a tail
  // of binary digits, or every power below would drift.
  const Decimal base = Decimal::from_f64(1.0001);
  EXPECT_EQ(base.to_string(), "1.0001");
  EXPECT_EQ(powi(base, 2).to_string(), "1.00020001");
  // 1.0001^1000000 is about e^100, near 2.7e43 and past the range; 1.0001^100000 is only about
  // 22015.
  EXPECT_TRUE(powi(base, 1000000).is_nan());
  EXPECT_FALSE(powi(base, 100000).is_nan());
}

// Random arguments against Python's decimal (ln, log10, exp, sqrt) and an
// alternating high-precision series (erf, normal_cdf).
TEST(DecimalMath, AgreesWithTheReference) {
  const auto rows = test::read_vectors("decimal_math.txt");
  // Without this, a file with no rows would let the loop pass having checked nothing.
  ASSERT_GT(rows.size(), 100u);
  for (const auto& row : rows) {
    ASSERT_EQ(row.size(), 3u);
    const Decimal x = d(row[1]);
    // The chain ends in normal_cdf, so a row with any other name is run as that function; a new
    // function in the file needs its own branch here.
    Decimal (*fn)(const Decimal&) = row[0] == "ln"      ? ln
                                    : row[0] == "log10" ? log10
                                    : row[0] == "exp"   ? exp
                                    : row[0] == "sqrt"  ? sqrt
                                    : row[0] == "erf"   ? erf
                                                        : normal_cdf;
    const Decimal got = fn(x);
    ASSERT_FALSE(got.is_nan()) << row[0] << "(" << row[1] << ")";
    // Rounded to what the result can hold: within one unit of its last place.
    const Decimal expected = d(row[2].substr(0, std::min<std::size_t>(row[2].size(), 58)));
    // One unit in the last place of the result: a scale of 28 gives 1e-28, and a result with fewer
    // fraction digits gets a coarser unit.
    const Decimal unit = Decimal::from_parts(1, got.scale(), false);
    EXPECT_LE((got - expected).abs(), unit) << row[0] << "(" << row[1] << ") = " << got.to_string() << " vs " << row[2];
  }
}

}  // namespace
}  // namespace kvq::decimal
