/*
 * Checks conversions between decimals and doubles, from decimals to 128-bit integers, and the
 * range checks whose bounds are doubles. Each fast conversion is compared with a slower route to
 * the same answer: the shortest text of a double, the text of a decimal read back, or a real
 * decimal division. Those comparisons run over chosen edge values and then over random ones from
 * generators with fixed seeds, so a failure repeats. Results that are doubles are mostly compared
 * by their bits, which also tells the two zeros apart.
 */
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "decimal/decimal_text.hpp"
#include "kvq/base/panic.hpp"
#include "kvq/decimal/decimal.hpp"
#include "kvq/decimal/decimal_range.hpp"
#include "kvq/decimal/detail/decimal_wide.hpp"

namespace kvq::decimal {
namespace {

using test::d;

// Digits come from the shortest text that reads back as the double, so 0.1 gives 0.1 and not its
// long binary expansion. Values below the 28th place round to 0, those past the largest mantissa
// become NaN, and negative zero loses its sign.
TEST(DecimalConvert, FromDoubleGoesThroughTheShortestText) {
  struct Case {
    double value;
    std::string_view text;
  };
  const Case cases[] = {
      {0.1, "0.1"},
      {1.0001, "1.0001"},
      {1.0, "1"},
      {-2.5, "-2.5"},
      {0.0, "0"},
      {-0.0, "0"},
      {1e20, "100000000000000000000"},
      {1.5e-7, "0.00000015"},
      {1e-30, "0"},
      {7.9e28, "79000000000000000000000000000"},
      {1e29, "NaN"},
      {std::nan(""), "NaN"},
      {INFINITY, "NaN"},
      {-INFINITY, "NaN"},
      {123456789.123456789, "123456789.12345679"},
  };
  for (const Case& c : cases) EXPECT_EQ(Decimal::from_f64(c.value).to_string(), c.text) << c.value;
}

// The digits of the shortest text that reads back as the double, found without the
// text, are those of the text: powers of two (whose rounding interval is lopsided),
// subnormals, the ends of the range, ties and integers, then random bit patterns.
TEST(DecimalConvert, FromDoubleMatchesItsShortestText) {
  // The slow route: print the double in scientific form, collect its digits as one integer and
  // hand them over with the matching power of ten.
  const auto through_text = [](double value) {
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
    // to_chars writes no terminating zero, so the view must end at the pointer it returned.
    const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    const std::size_t e = text.find('e');
    const bool negative = text[0] == '-';
    u128 digits = 0;
    int count = 0;
    for (const char c : text.substr(negative ? 1 : 0, e - (negative ? 1 : 0)))
      if (c != '.') {
        digits = digits * 10 + static_cast<unsigned>(c - '0');
        ++count;
      }
    int written = 0;
    // from_chars does not accept a leading plus, so that is stepped over, while a minus is left
    // for it to read.
    std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), written);
    // The printed exponent belongs to a number with one digit before the point, so the digits
    // after it are taken off. For 1.5e-07 the digits are 15 and the count is 2, giving -7 - 1 =
    // -8, and 15 * 10^-8 is 0.00000015.
    return detail::from_scientific(digits, written - (count - 1), negative);
  };
  // Returns the outcome besides reporting it, so the long loops can stop at the first mismatch.
  // ASSERT cannot be used inside, because it needs a function that returns void.
  const auto same = [&](double value) {
    const Decimal fast = Decimal::from_f64(value);
    const Decimal slow = through_text(value);
    EXPECT_TRUE(fast.identical(slow)) << value << ": " << fast.debug_string() << " vs " << slow.debug_string();
    return fast.identical(slow);
  };
  // Runs from the smallest subnormal, 2^-1074, to the largest finite power of two.
  for (int exponent = -1074; exponent <= 1023; ++exponent) {
    const double power = std::ldexp(1.0, exponent);
    for (const double v : {power, -power, std::nextafter(power, 0.0), std::nextafter(power, INFINITY)})
      ASSERT_TRUE(same(v)) << exponent;
  }
  // Some literals are not doubles themselves: 9007199254740993 is 2^53 + 1 and becomes 2^53, and
  // the literals ending in 950335 and 950336 both become 2^96.
  const double specials[] = {0.0,
                             -0.0,
                             std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::min(),
                             std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::epsilon(),
                             0.1,
                             0.3,
                             1.0001,
                             9007199254740991.0,
                             9007199254740993.0,
                             79228162514264337593543950335.0,
                             79228162514264337593543950336.0,
                             7.9228162514264337e28,
                             1e28,
                             1e29,
                             5e-29,
                             1.5e-28,
                             2.5e-28,
                             1e-28,
                             123456789.123456789,
                             5e-324};
  for (const double v : specials) same(v);
  for (std::int64_t n = -100'000; n <= 100'000; n += 7) same(static_cast<double>(n) / 1000.0);
  // Whole numbers of every size up to 2^53 and just past it, trailing zeros among them.
  std::mt19937_64 whole(5);
  for (int i = 0; i < 20'000; ++i) {
    // The shift is 10 to 63 bits, so the numbers lie below 2^54 and short ones are as likely as
    // long ones.
    const auto n = static_cast<double>(whole() >> (10 + whole() % 54));
    for (const double v : {n, -n, n * 1000.0, std::nextafter(0x1p53, 0.0) - n}) ASSERT_TRUE(same(v)) << v;
  }
  std::mt19937_64 random(11);
  for (int i = 0; i < 200'000; ++i) {
    const double value = std::bit_cast<double>(random());
    // Random bits can also form NaN or infinity, whose text has no digits for the slow route to
    // read.
    if (std::isfinite(value)) {
      ASSERT_TRUE(same(value));
    }
    // Magnitudes a decimal holds, where fitting to 28 places and 96 bits matters.
    const double scaled = std::ldexp(static_cast<double>(random() >> 11), static_cast<int>(random() % 200) - 150);
    ASSERT_TRUE(same(i % 2 == 0 ? scaled : -scaled));
  }
}

TEST(DecimalConvert, ToDouble) {
  EXPECT_EQ(d("0.1").to_f64(), 0.1);
  EXPECT_EQ(d("-1.50").to_f64(), -1.5);
  EXPECT_EQ(d("79228162514264337593543950335").to_f64(), 79228162514264337593543950335.0);
  EXPECT_TRUE(std::isnan(Decimal::nan().to_f64()));
  EXPECT_EQ(d("1500000").to_f64_scaled(6), 1.5);
  // 29 is past the 28 decimals that are supported, so the result is NaN.
  EXPECT_TRUE(std::isnan(d("1500000").to_f64_scaled(29)));
  // As the decimal divided by 10^decimals, every digit kept or not, zeros with their sign.
  std::mt19937_64 random(3);
  for (int i = 0; i < 20'000; ++i) {
    // Two parts shifted by random amounts give mantissas of many sizes, and the mask keeps them
    // within 96 bits.
    const u128 mantissa =
        (u128{random() >> (random() % 64)} << 32 | (random() >> (random() % 64))) & Decimal::kMaxMantissa;
    // One value in fifty is a zero with a random sign and scale, a case that random mantissas
    // would hardly ever hit.
    const Decimal x =
        Decimal::from_parts(i % 50 == 0 ? 0 : mantissa, static_cast<std::uint32_t>(random() % 29), random() % 2 == 0);
    const auto decimals = static_cast<std::uint8_t>(random() % 29);
    // The expected value rounds twice, first to a decimal quotient and then to a double, and
    // to_f64_scaled has to match it bit for bit.
    const double divided = (x / Decimal::from_parts(detail::kPow10[decimals], 0, false)).to_f64();
    ASSERT_EQ(std::bit_cast<std::uint64_t>(x.to_f64_scaled(decimals)), std::bit_cast<std::uint64_t>(divided))
        << x.to_string() << " / 10^" << int(decimals);
  }
  EXPECT_TRUE(std::isnan(Decimal::nan().to_f64_scaled(6)));
  // A NaN entry keeps its slot, so results line up with the input by index.
  const auto values = decimals_to_f64({d("1"), Decimal::nan(), d("2.5")});
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[0], 1.0);
  EXPECT_TRUE(std::isnan(values[1]));
  EXPECT_EQ(values[2], 2.5);
}

// The nearest double, ties to even, is what reading the decimal's exact text gives.
TEST(DecimalConvert, ToDoubleRoundsAsItsTextReadsBack) {
  const auto read_back = [](const Decimal& x) {
    const std::string text = x.to_string();
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
  };
  // The first entry is 2^53 + 1, halfway between two doubles, and goes to the even
  // 9007199254740992; the next one, ending in 995, goes up to 996. With a half, 4503599627370496.5
  // goes down to 496 and 4503599627370497.5 up to 498.
  const char* ties[] = {"9007199254740993",
                        "9007199254740995",
                        "-9007199254740993",
                        "4503599627370496.5",
                        "4503599627370497.5",
                        "9007199254740993000000000000",
                        "0.9007199254740993",
                        "0.0000000000000000000000000001",
                        "-0.000",
                        "79228162514264337593543950335",
                        "7.9228162514264337593543950335",
                        "1"};
  for (const char* text : ties) {
    const Decimal x = d(text);
    // Bits are compared because == would accept 0 where -0.000 has to give negative zero.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(x.to_f64()), std::bit_cast<std::uint64_t>(read_back(x))) << text;
  }
  std::mt19937_64 random(7);
  for (int i = 0; i < 20'000; ++i) {
    const u128 mantissa = (u128{random() >> (random() % 64)} << 32 | (random() >> 32)) & Decimal::kMaxMantissa;
    const Decimal x = Decimal::from_parts(mantissa, static_cast<std::uint32_t>(random() % 29), random() % 2 == 0);
    ASSERT_EQ(std::bit_cast<std::uint64_t>(x.to_f64()), std::bit_cast<std::uint64_t>(read_back(x))) << x.to_string();
  }
  // Mantissas below 2^53 on either side of the largest exact power of ten.
  for (int i = 0; i < 20'000; ++i) {
    // A shift of 11 to 63 leaves at most 53 bits, so the mantissa is exact as a double. Scales up
    // to 28 lie on both sides of 10^22, the largest power of ten a double holds exactly.
    const u128 mantissa = random() >> (11 + random() % 53);
    const Decimal x = Decimal::from_parts(mantissa, static_cast<std::uint32_t>(random() % 29), random() % 2 == 0);
    ASSERT_EQ(std::bit_cast<std::uint64_t>(x.to_f64()), std::bit_cast<std::uint64_t>(read_back(x))) << x.to_string();
  }
}

// NaN is tested first, then the sign, then the fraction, so -1.5 is reported as negative. The sign
// counts even on zero: -0.00 is refused although it equals 0. A fraction of zeros is no obstacle,
// so 2.0 gives 2.
TEST(DecimalConvert, ToU128ChecksInOrder) {
  const auto error = [](const Decimal& x) { return std::string(to_string(x.to_u128().error())); };
  EXPECT_EQ(error(Decimal::nan()), "Cannot convert NaN value to u128");
  EXPECT_EQ(error(d("-1")), "Cannot convert negative value to u128");
  EXPECT_EQ(error(d("-1.5")), "Cannot convert negative value to u128");
  for (const auto text : {"-0", "-0.00", "-0e3", "-0.0e-3"})
    EXPECT_EQ(error(d(text)), "Cannot convert negative value to u128") << text;
  EXPECT_EQ(*d("0").to_u128(), u128{0});
  EXPECT_EQ(*d("+0.00").to_u128(), u128{0});
  EXPECT_EQ(error(d("2.5")), "Cannot convert non-integer value to u128");
  EXPECT_EQ(*d("2.0").to_u128(), u128{2});
  EXPECT_EQ(*d("79228162514264337593543950335").to_u128(), Decimal::kMaxMantissa);
  // Only the text is checked, because the largest decimal, 2^96 - 1, fits in 128 bits and no value
  // here can trigger this error.
  EXPECT_EQ(std::string(to_string(DecimalToU128Error::TooLarge)), "Value too large for u128");
}

// Bounds are inclusive, a missing one is not checked, and NaN passes both. The message prints the
// bound in its short form, 1 and not 1.0.
TEST(DecimalRange, BoundsAndTheirTexts) {
  EXPECT_EQ(validate_decimal_range(d("-0.000001"), 0.0, std::nullopt), "lower than 0");
  EXPECT_EQ(validate_decimal_range(d("0"), 0.0, std::nullopt), std::nullopt);
  EXPECT_EQ(validate_decimal_range(Decimal::nan(), 0.0, 1.0), std::nullopt);
  EXPECT_EQ(validate_decimal_range(d("3"), std::nullopt, 2.5), "greater than 2.5");
  EXPECT_EQ(validate_decimal_range(d("2.5"), 1.0, 2.5), std::nullopt);
  EXPECT_EQ(validate_decimal_range(d("0.5"), 1.0, 2.5), "lower than 1");

  core::ValidationReport report;
  core::RootPath root;
  core::ChildPath field(root, "amounts");
  // Entries keep their index in the list, so the passing NaN at 2 still leaves the last failure at
  // 3. Checking goes on after a failure, and each one adds a line.
  validate_decimal_list_non_negative({d("1"), d("-1"), Decimal::nan(), d("-0.5")}, field, report);
  validate_decimal_non_negative(d("-2"), core::ChildPath(root, "fee"), report);
  EXPECT_EQ(report.to_string(), "amounts[1]: lower than 0\namounts[3]: lower than 0\nfee: lower than 0\n");
}

}  // namespace
}  // namespace kvq::decimal
