/*
 * Pins down how an unsigned 64-bit amount is read and written. The text rule is called directly
 * first; then the JSON and YAML readers are tried, which take numbers as well as strings. Negative
 * values, fractions and results above 2^64 - 1 are refused rather than rounded or clamped, and the
 * last test compares the full JSON error messages.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "kvq/serial/io.hpp"
#include "kvq/sim/uint_amount.hpp"

namespace kvq::sim {
namespace {

namespace ks = kvq::serial;

constexpr std::uint64_t kMaxU64 = 18446744073709551615ULL;

// Underscores are dropped, the text is split at e or E, and the mantissa is multiplied by ten to
// the exponent, all within 64 bits. 2e19 fails on the product, since 10^19 fits but twice that
// does not; 1e20 fails on the power itself. The exponent 4294967296 is 2^32, which would become 0
// if cut to 32 bits and make the text read as 1.
TEST(UIntAmount, TextRule) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> value;
  };
  const Case cases[] = {
      {"1000", 1000},
      {"1_000", 1000},
      {"1e3", 1000},
      {"1E3", 1000},
      {"10_0e1", 1000},  // separators go before the exponent is split off
      {"1_000e3", 1000000},
      {"_1", 1},
      {"1e_3", 1000},
      {"0e19", 0},
      {"18446744073709551615", kMaxU64},
      {"1e19", 10000000000000000000ULL},
      {"18446744073709551616", std::nullopt},
      {"2e19", std::nullopt},
      {"1e20", std::nullopt},
      {"0e20", std::nullopt},  // 10^20 overflows, whatever the mantissa
      {"0e32", std::nullopt},
      {"1e4294967296", std::nullopt},
      {"", std::nullopt},
      {"_", std::nullopt},
      {"e3", std::nullopt},
      {"1e", std::nullopt},
      {"1e3e1", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {"1.5", std::nullopt},
      {"1.2e7", std::nullopt},
      {"0x10", std::nullopt},
      {" 1", std::nullopt},
  };
  // The quotes keep an empty text or a leading space visible in a failure message.
  for (const Case& c : cases) EXPECT_EQ(uint_amount_from_text(c.text), c.value) << '"' << c.text << '"';
}

TEST(UIntAmount, ReadsNumbersAndTextFromJsonAndYaml) {
  struct Case {
    const char* json;
    std::uint64_t value;
  };
  const Case cases[] = {
      {"7", 7},
      {"7.0", 7},
      {R"("7")", 7},
      {"12000000.0", 12000000},
      {R"("12_000_000")", 12000000},
      {R"("12e6")", 12000000},
      {"18446744073709551615", kMaxU64},
      {"-0.0", 0},
      {"1e19", 10000000000000000000ULL},
      // The largest float below 2^64.
      {"18446744073709549568.0", 18446744073709549568ULL},
  };
  // The JSON texts double as YAML input, so both readers must agree on every case.
  for (const Case& c : cases) {
    auto x = ks::from_json<UIntAmount>(c.json);
    ASSERT_TRUE(x) << c.json << ": " << x.error().text();
    EXPECT_EQ(x->value, c.value) << c.json;
    auto y = ks::from_yaml<UIntAmount>(c.json);
    ASSERT_TRUE(y) << c.json << ": " << y.error().text();
    EXPECT_EQ(y->value, c.value) << c.json;
  }
  // A plain YAML scalar that is not a number is read by the text rule.
  EXPECT_EQ(ks::from_yaml<UIntAmount>("1_000e3").value().value, 1000000U);
  // Written as an integer with every digit; a double would round this value up to 2^64.
  EXPECT_EQ(ks::to_json(UIntAmount{kMaxU64}).value(), "18446744073709551615");
}

TEST(UIntAmount, RefusedValuesNameTheExpectation) {
  struct Case {
    const char* json;
    const char* error;
  };
  // A number or string that is no valid amount gives "invalid value"; null, a boolean or a
  // sequence gives "invalid type". For scalars the column is that of the last character, quotes
  // included: 6 for the quoted 0x10.
  const Case cases[] = {
      {"-1",
       "invalid value: integer `-1`, expected a Decimal type representing a fixed-point number at line 1 column 2"},
      {"7.25",
       "invalid value: floating point `7.25`, expected a Decimal type representing a fixed-point number at line 1 "
       "column 4"},
      {"-7.0",
       "invalid value: floating point `-7.0`, expected a Decimal type representing a fixed-point number at line 1 "
       "column 4"},
      // 2^64 would saturate to the largest value and compare equal after the round trip.
      {"18446744073709551616.0",
       "invalid value: floating point `1.8446744073709552e19`, expected a Decimal type representing a fixed-point "
       "number at line 1 column 22"},
      {"18446744073709551616",
       "invalid value: integer `18446744073709551616`, expected a Decimal type representing a fixed-point number at "
       "line 1 column 20"},
      {R"("0x10")",
       "invalid value: string \"0x10\", expected a Decimal type representing a fixed-point number at line 1 column 6"},
      {R"("2e19")",
       "invalid value: string \"2e19\", expected a Decimal type representing a fixed-point number at line 1 column 6"},
      {"null", "invalid type: null, expected a Decimal type representing a fixed-point number at line 1 column 4"},
      {"true",
       "invalid type: boolean `true`, expected a Decimal type representing a fixed-point number at line 1 column 4"},
      {"[1]", "invalid type: sequence, expected a Decimal type representing a fixed-point number at line 1 column 0"},
  };
  for (const Case& c : cases) {
    auto x = ks::from_json<UIntAmount>(c.json);
    ASSERT_FALSE(x) << c.json;
    EXPECT_EQ(x.error().text(), c.error) << c.json;
  }
}

}  // namespace
}  // namespace kvq::sim
