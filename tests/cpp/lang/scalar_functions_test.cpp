/*
 * Runs the scalar functions of the language on decimal arguments in two steps: a lookup by name
 * and argument count, then application to the values. One table pairs inputs with an exact text or
 * a nearby double, and separate tests cover a negative tick, a fractional power of a negative
 * base, failed lookups and a wrong argument count. A value outside a function's domain gives NaN,
 * while an unknown name or count is an error from the lookup, and a wrong count at application
 * throws Panic.
 */
#include <gtest/gtest.h>

#include "kvq/base/panic.hpp"
#include "kvq/lang/scalar_functions.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace kvq::lang {
namespace {

using decimal::Decimal;

// Keeps the digits as written, so "1.0" and "1.00" are equal numbers with different texts.
Decimal dec(const char* text) {
  auto d = Decimal::from_str(text);
  EXPECT_TRUE(d.has_value()) << text;
  return *d;
}

// The number of arguments is also the arity looked up, so the two agree here. A failed lookup is
// recorded as a test failure before NaN is returned, so a case that expects NaN cannot pass by it.
Decimal call(const char* name, std::vector<Decimal> args) {
  auto function = lookup_scalar_function(name, args.size());
  EXPECT_TRUE(function.has_value()) << name;
  if (!function) return Decimal::nan();
  return apply_scalar_function(*function, args);
}

struct ScalarCase {
  const char* name;
  std::vector<const char*> args;
  // Exact text of the result, "NaN" for the absent value; or, when `about` is
  // set, a double the result must be within 1e-20 of.
  const char* text;
  // When this is set, `text` is not read, and such cases leave it null.
  std::optional<double> about = std::nullopt;
};

TEST(ScalarFunctions, ResultsAndDomains) {
  // Results too large for a decimal are NaN, as in pow(10, 40), yet pow(0, -1) is 0. Tick 2 is
  // 1.0001 squared, 1.00020001.
  const std::vector<ScalarCase> cases = {
      {"ln", {"0"}, "NaN"},
      {"ln", {"-1"}, "NaN"},
      {"ln", {"1"}, "0"},
      {"ln", {"NaN"}, "NaN"},
      {"log10", {"0"}, "NaN"},
      {"log10", {"1000"}, nullptr, 3.0},
      {"sqrt", {"-4"}, "NaN"},
      {"sqrt", {"0"}, "0"},
      {"sqrt", {"2.25"}, "1.5"},
      {"abs", {"-2.50"}, "2.50"},
      {"abs", {"NaN"}, "NaN"},
      {"exp", {"0"}, "1"},
      {"exp", {"100"}, "NaN"},
      {"exp", {"-100"}, "NaN"},  // 1 / e^100, and e^100 does not fit
      {"exp", {"1"}, nullptr, 2.718281828459045},
      {"erf", {"0"}, "0"},
      {"normal_cdf", {"0"}, nullptr, 0.5},
      {"normal_cdf", {"1"}, nullptr, 0.8413447460685429},
      {"normal_cdf", {"NaN"}, "NaN"},
      {"log", {"8", "2"}, nullptr, 3.0},
      {"log", {"8", "1"}, "NaN"},
      {"log", {"8", "-2"}, "NaN"},
      {"log", {"0", "2"}, "NaN"},
      {"pow", {"2", "10"}, "1024"},
      {"pow", {"2", "-1"}, nullptr, 0.5},
      {"pow", {"0", "-1"}, "0"},
      {"pow", {"0", "0"}, "1"},
      {"pow", {"10", "40"}, "NaN"},
      {"pow", {"2", "4294967296"}, "NaN"},
      {"pow", {"-4", "0.5"}, nullptr, -2.0},
      {"pow", {"NaN", "2"}, "NaN"},
      {"min", {"1", "NaN"}, "NaN"},
      {"min", {"3", "-2"}, "-2"},
      {"max", {"3", "-2"}, "3"},
      // Numerically equal arguments: the first comes back unchanged.
      {"min", {"1.0", "1.00"}, "1.0"},
      {"max", {"1.00", "1.0"}, "1.00"},
      {"@uniswap_v3_tick_to_spot", {"0"}, "1"},
      {"@uniswap_v3_tick_to_spot", {"1"}, "1.0001"},
      {"@uniswap_v3_tick_to_spot", {"2"}, "1.00020001"},
      {"@uniswap_v3_tick_to_spot", {"1000000"}, "NaN"},
      {"@uniswap_v3_tick_to_spot", {"NaN"}, "NaN"},
  };
  for (const auto& c : cases) {
    std::vector<Decimal> args;
    for (const char* a : c.args) args.push_back(dec(a));
    const Decimal result = call(c.name, args);
    const std::string what = std::string(c.name) + "(" + (c.args.empty() ? "" : c.args[0]) +
                             (c.args.size() > 1 ? std::string(", ") + c.args[1] : "") + ")";
    if (c.about) {
      ASSERT_FALSE(result.is_nan()) << what;
      // The tolerance grows with the expected value, about 3e-15 for 3.0, because a double carries
      // only some 16 significant digits.
      EXPECT_NEAR(result.to_f64(), *c.about, 1e-20 + std::abs(*c.about) * 1e-15) << what << " = " << result.to_string();
    } else {
      EXPECT_EQ(result.to_string(), c.text) << what;
    }
  }
}

TEST(ScalarFunctions, NegativeTickIsTheRoundedReciprocal) {
  // 1 / 1.0001 has no finite decimal form, so the expected value comes from the same division.
  EXPECT_TRUE(call("@uniswap_v3_tick_to_spot", {dec("-1")}).identical(Decimal(1) / dec("1.0001")));
}

TEST(ScalarFunctions, NonIntegralPowerKeepsTheSignOfTheBase) {
  const Decimal root = call("pow", {dec("-4"), dec("0.5")});
  ASSERT_FALSE(root.is_nan());
  EXPECT_TRUE(root.is_negative());
  EXPECT_LT((root + Decimal(2)).abs(), dec("0.000000000001"));
}

TEST(ScalarFunctions, LookupIsByExactNameAndArity) {
  struct Miss {
    const char* name;
    std::size_t arity;
  };
  // Each entry misses by one detail: the count, the letter case, a leading space or the "@".
  for (const auto& miss : {Miss{"max", 1}, Miss{"ln", 2}, Miss{"pow", 1}, Miss{"LN", 1}, Miss{" ln", 1},
                           Miss{"uniswap_v3_tick_to_spot", 1}, Miss{"ln", 0}}) {
    auto found = lookup_scalar_function(miss.name, miss.arity);
    ASSERT_FALSE(found.has_value()) << miss.name;
    EXPECT_EQ(found.error().message(), "Undefined scalar function '" + std::string(miss.name) + "' (with " +
                                           std::to_string(miss.arity) + " arguments)");
  }
}

TEST(ScalarFunctions, ApplyingWithTheWrongArgumentCountStops) {
  auto ln = lookup_scalar_function("ln", 1);
  ASSERT_TRUE(ln.has_value());
  const std::vector<Decimal> two = {Decimal(1), Decimal(2)};
  // The function was found for one argument, and application checks the count again.
  EXPECT_THROW((void)apply_scalar_function(*ln, two), Panic);
}

}  // namespace
}  // namespace kvq::lang
