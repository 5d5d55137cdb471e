/*
 * Looks a function up by name and argument count, applies it to decimal values held as one list
 * per argument, and compares the results as text. The cases cover row-by-row results, the error
 * for a name and count that have no entry, and the panic raised when the argument lists do not fit
 * the call.
 */
#include <gtest/gtest.h>

#include "kvq/base/panic.hpp"
#include "kvq/lang/vector_functions.hpp"

#include <string>
#include <vector>

namespace kvq::lang {
namespace {

using decimal::Decimal;

// Gives the printed form of each value, so a NaN result is checked as the text NaN.
std::vector<std::string> texts(const std::vector<Decimal>& values) {
  std::vector<std::string> out;
  for (const auto& v : values) out.push_back(v.to_string());
  return out;
}

TEST(VectorFunctions, AppliesElementWise) {
  auto sqrt = lookup_vector_function("sqrt", 1);
  ASSERT_TRUE(sqrt.has_value());
  const std::vector<std::vector<Decimal>> one = {{Decimal(4), Decimal(-4), Decimal::nan(), Decimal(0)}};
  EXPECT_EQ(texts(apply_vector_function(*sqrt, one, 1)), (std::vector<std::string>{"2", "NaN", "NaN", "0"}));

  auto min = lookup_vector_function("min", 2);
  ASSERT_TRUE(min.has_value());
  // The outer list is by argument, the inner by row: min(1, 3) = 1 and min(5, 2) = 2.
  const std::vector<std::vector<Decimal>> two = {{Decimal(1), Decimal(5)}, {Decimal(3), Decimal(2)}};
  EXPECT_EQ(texts(apply_vector_function(*min, two, 2)), (std::vector<std::string>{"1", "2"}));

  // One argument with no rows gives an empty result, not an error.
  const std::vector<std::vector<Decimal>> empty = {{}};
  EXPECT_TRUE(apply_vector_function(*sqrt, empty, 1).empty());
}

TEST(VectorFunctions, SameTableAndErrorAsScalarFunctions) {
  auto max = lookup_vector_function("max", 1);
  ASSERT_FALSE(max.has_value());
  EXPECT_EQ(max.error().message(), "Undefined scalar function 'max' (with 1 arguments)");
}

TEST(VectorFunctions, BrokenCallsStop) {
  auto min = lookup_vector_function("min", 2);
  ASSERT_TRUE(min.has_value());
  const std::vector<std::vector<Decimal>> uneven = {{Decimal(1), Decimal(5)}, {Decimal(3)}};
  try {
    (void)apply_vector_function(*min, uneven, 2);
    FAIL() << "uneven lists must stop";
  } catch (const Panic& p) {
    EXPECT_STREQ(p.what(), "All vec args don't have the same length");
  }
  // One list for a function looked up with two arguments.
  const std::vector<std::vector<Decimal>> one = {{Decimal(1)}};
  EXPECT_THROW((void)apply_vector_function(*min, one, 1), Panic);
}

}  // namespace
}  // namespace kvq::lang
