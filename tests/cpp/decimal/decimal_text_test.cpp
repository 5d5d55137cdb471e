/*
 * Checks how text becomes a decimal and how decimals and their errors print again. A small helper
 * folds a value or an error into one string, so both the hand-written table and the reference file
 * compare a single outcome per input. Other tests pin the debug forms, the largest value at a
 * given scale, and that parsing and copying stay off the heap.
 */
#include <gtest/gtest.h>

#include "core/alloc_counter.hpp"
#include "core/vectors.hpp"
#include "kvq/decimal/decimal.hpp"

namespace kvq::decimal {
namespace {

// The "error: " prefix keeps a refusal apart from a value. NaN is a value here, so it prints
// without the prefix.
std::string read(std::string_view text) {
  const auto d = Decimal::from_str(text);
  return d ? d->to_string() : "error: " + d.error().to_string();
}

// An exponent moves the scale: 1.20 has scale 2, so 1.20e1 has scale 1 and prints 12.0, keeping
// its zero. The limit of 28 applies to the combined scale on the small side, so 0.1e-28 reports 1
// + 28 = 29. An exponent of 28 passes that limit, but 9e28 is still larger than the greatest value
// and gets a different error.
TEST(DecimalText, ReadsAndPrintsByTheRules) {
  struct Case {
    std::string_view text, outcome;
  };
  // The same fault can read differently with an exponent: "1a" gives the plain failure, "1.x5e3"
  // names the unknown character. Rounding also depends on the largest mantissa,
  // 79228162514264337593543950335. For 7922816251426433759354395033.56, keeping one fraction digit
  // would need a mantissa ending in 336, one too many, so the result is the whole number ending in
  // 034.
  const Case cases[] = {
      {"nan", "NaN"},
      {"NaN", "NaN"},
      {"NAN", "NaN"},
      {"nAn", "NaN"},
      {"n_an", "error: Failed to parse"},
      {"nan ", "error: Failed to parse"},
      {"1_000", "1000"},
      {"_1", "1"},
      {"1__0", "10"},
      {"-_5", "-5"},
      {"_1_000.5", "1000.5"},
      {"_", "error: Failed to parse"},
      {".5", "0.5"},
      {"5.", "5"},
      {"+.5", "0.5"},
      {"1.50", "1.50"},
      {"-0.001", "-0.001"},
      {".", "error: Failed to parse"},
      {"+", "error: Failed to parse"},
      {"", "error: Failed to parse"},
      {"1.2.3", "error: Failed to parse"},
      {"1a", "error: Failed to parse"},
      {"1-", "error: Failed to parse"},
      {"1.5e3", "1500"},
      {"1.20e1", "12.0"},
      {"15e-1", "1.5"},
      {"1e+5", "100000"},
      {"1.2E3", "1200"},
      {"1e0", "1"},
      {"5e-28", "0.0000000000000000000000000005"},
      {"1e29", "error: Scale exceeds the maximum precision allowed: 29 > 28"},
      {"1e-29", "error: Scale exceeds the maximum precision allowed: 29 > 28"},
      {"0.1e-28", "error: Scale exceeds the maximum precision allowed: 29 > 28"},
      {"9e28", "error: Number exceeds maximum value that can be represented."},
      // Exponents are reported as written, also beyond 32 bits; beyond 64 bits they are no number.
      {"1e4294967296", "error: Scale exceeds the maximum precision allowed: 4294967296 > 28"},
      {"1e-4294967297", "error: Scale exceeds the maximum precision allowed: 4294967297 > 28"},
      {"1e18446744073709551615", "error: Scale exceeds the maximum precision allowed: 18446744073709551615 > 28"},
      {"1e18446744073709551616", "error: Failed to parse"},
      // A negative zero keeps its sign.
      {"-0", "-0"},
      {"-0.00", "-0.00"},
      {"-0e5", "-0"},
      {"1ex", "error: Failed to parse"},
      {"1e", "error: Failed to parse"},
      {"1e--1", "error: Failed to parse"},
      {"1.x5e3", "error: Invalid decimal: unknown character"},
      {"..5e3", "error: Invalid decimal: two decimal points"},
      {"e5", "error: Invalid decimal: empty"},
      {"-e5", "error: Invalid decimal: no digits found"},
      {"79228162514264337593543950335", "79228162514264337593543950335"},
      {"79228162514264337593543950336", "error: Failed to parse"},
      {"79228162514264337593543950336e0", "error: Invalid decimal: overflow from too many digits"},
      {"79228162514264337593543950335.5e0", "error: Invalid decimal: overflow from mantissa after rounding"},
      // 30 fraction digits: rounded to 28 places, half away from zero.
      {"0.123456789012345678901234567850", "0.1234567890123456789012345679"},
      {"-0.123456789012345678901234567849", "-0.1234567890123456789012345678"},
      {"7.92281625142643375935439503354", "7.9228162514264337593543950335"},
      {"7922816251426433759354395033.56", "7922816251426433759354395034"},
      // Digits are read eight at a time up to the 28th; runs that end, or a point,
      // separator or 29th digit within a group, hand over to the digit-by-digit rules.
      {"12345678.", "12345678"},
      {".12345678", "0.12345678"},
      {"1234567.8", "1234567.8"},
      {"12345678_90123456.7_8", "1234567890123456.78"},
      {"1234567890123456789012345678.5", "1234567890123456789012345678.5"},
      {"9999999999999999999999999999.9", "10000000000000000000000000000"},
      {"0000000000000000000000000000001", "1"},
      {"00000000.000000000000000000001", "0.000000000000000000001"},
      // Digits past the kept precision are rounded in; text after them still counts.
      {"1.000000000000000000000000000000001e5", "100000.00000000000000000000000"},
      {"1.0000000000000000000000000000001x", "error: Failed to parse"},
  };
  // The input is streamed as well, since many rows share the same outcome text.
  for (const Case& c : cases) EXPECT_EQ(read(c.text), c.outcome) << c.text;
}

TEST(DecimalText, PlainParseKeepsItsOwnErrorsOnlyBeforeTheExponent) {
  // The debug form shows the error's kind and what it carries, where to_string gives the sentence.
  // The carried exponent must be wider than 32 bits: 4294967296 would otherwise wrap to 0.
  EXPECT_EQ(decimal_parse("").error().debug_string(), "ErrorString(\"Failed to parse\")");
  EXPECT_EQ(decimal_parse("1e40").error().debug_string(), "ScaleExceedsMaximumPrecision(40)");
  EXPECT_EQ(decimal_parse("1e4294967296").error().debug_string(), "ScaleExceedsMaximumPrecision(4294967296)");
  EXPECT_EQ(decimal_parse("1.5").value().debug_string(), "Normal(1.5)");
  EXPECT_EQ(Decimal::nan().debug_string(), "NaN");
}

TEST(DecimalText, MaxWithScale) {
  // The digits are those of 2^96 - 1 in both cases and the scale only places the point: 28 leaves
  // one digit before it, 0 leaves all 29. A scale of 29 is returned as an error, not clamped to
  // 28.
  EXPECT_EQ(Decimal::max_with_scale(28)->to_string(), "7.9228162514264337593543950335");
  EXPECT_EQ(Decimal::max_with_scale(0)->to_string(), "79228162514264337593543950335");
  EXPECT_EQ(Decimal::max_with_scale(29).error().to_string(), "Scale exceeds the maximum precision allowed: 29 > 28");
}

TEST(DecimalText, ErrorTexts) {
  using K = DecimalError::Kind;
  // The second member is text that only some kinds use. ConversionTo puts its target type in the
  // sentence bare but quotes it in the debug form; the kinds given {} print without it.
  EXPECT_EQ((DecimalError{K::LessThanMinimumPossibleValue, {}}).to_string(),
            "Number less than minimum value that can be represented.");
  EXPECT_EQ((DecimalError{K::Underflow, {}}).to_string(), "Number has a high precision that can not be represented.");
  EXPECT_EQ((DecimalError{K::ConversionTo, "u128"}).to_string(), "Error while converting to u128");
  EXPECT_EQ((DecimalError{K::ConversionTo, "u128"}).debug_string(), "ConversionTo(\"u128\")");
  EXPECT_EQ((DecimalError{K::ExceedsMaximumPossibleValue, {}}).debug_string(), "ExceedsMaximumPossibleValue");
}

TEST(DecimalText, ParsingAndCopyingDoNotAllocate) {
  // Must be constructed before the parse, so that the parse and the copy both fall within the
  // count.
  test::AllocationCounter allocations;
  const auto d = decimal_parse("-12345.678900");
  Decimal copy = *d;
  // Read before to_string runs, because building that string is not part of what is being counted.
  EXPECT_EQ(allocations.count(), 0u);
  EXPECT_EQ(copy.to_string(), "-12345.678900");
}

// Random texts of every form, against the Python reference; every accepted value
// also prints to a text that reads back to the identical decimal.
TEST(DecimalText, AgreesWithTheReferenceAndRoundTrips) {
  // The second column holds the outcome in the form read() produces, error prefix included, so one
  // comparison covers accepted and refused texts.
  const auto rows = test::read_vectors("decimal_parse.txt");
  ASSERT_GT(rows.size(), 1000u);
  for (const auto& row : rows) {
    // Fatal, because row[0] and row[1] are indexed right after.
    ASSERT_EQ(row.size(), 2u);
    EXPECT_EQ(read(row[0]), row[1]) << "input: " << row[0];
    const auto d = Decimal::from_str(row[0]);
    // Refused texts have no value to print back, and NaN is left out of the round trip.
    if (d && !d->is_nan()) {
      const auto again = Decimal::from_str(d->to_string());
      ASSERT_TRUE(again);
      // Printing keeps trailing zeros and the sign of zero, as in 1.50 and -0, so the text carries
      // more than the numeric value and the reread decimal can be held to identity.
      EXPECT_TRUE(again->identical(*d)) << row[0];
    }
  }
}

}  // namespace
}  // namespace kvq::decimal
