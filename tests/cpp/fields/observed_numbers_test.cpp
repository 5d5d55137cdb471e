#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "kvq/fields/observed_numbers.hpp"

namespace {

using kvq::decimal::Decimal;
using kvq::fields::ObservedNumbers;
using kvq::fields::read_back_through_decimal;

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// A double kept as it was computed reads out, to the bit, as the decimal made from it
// would, and its decimal is that decimal: the edges of the range where the digits are
// the double's own, the zeros, the extremes and the values that are no number.
TEST(ObservedNumbers, ADoubleReadsOutAsItsDecimalWould) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<double> cases{0.0,
                                  -0.0,
                                  0.1,
                                  -0.1,
                                  1.0 / 3.0,
                                  1850.123456789,
                                  0x1p53,
                                  0x1p53 + 2,
                                  1e-10,
                                  std::nextafter(1e-10, 0.0),
                                  -1e-11,
                                  1.234567890123e-20,
                                  1e-28,
                                  5e-29,
                                  std::numeric_limits<double>::denorm_min(),
                                  1e27,
                                  std::nextafter(1e27, 0.0),
                                  -7.9e28,
                                  8e28,
                                  1e300,
                                  inf,
                                  -inf,
                                  std::numeric_limits<double>::quiet_NaN()};
  ObservedNumbers numbers;
  for (const double x : cases) numbers.push_back_f64(x);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Decimal made = Decimal::from_f64(cases[i]);
    EXPECT_EQ(bits(numbers.f64(i)), bits(made.to_f64())) << cases[i];
    EXPECT_TRUE(numbers.decimal(i).identical(made)) << cases[i];
    EXPECT_EQ(bits(numbers.f64(i)), bits(made.to_f64())) << cases[i] << " once its decimal is made";
  }
}

TEST(ObservedNumbers, ReadBackAgreesWithTheDecimalOverManyMagnitudes) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> exponent(-40.0, 40.0);
  for (int i = 0; i < 20000; ++i) {
    const double x = std::pow(10.0, exponent(random)) * (i % 2 == 0 ? 1.0 : -1.0);
    ASSERT_EQ(bits(read_back_through_decimal(x)), bits(Decimal::from_f64(x).to_f64())) << x;
  }
}

// Entries keep their own form when set again or copied to other numbers.
TEST(ObservedNumbers, EntriesKeepTheirFormWhereverTheyGo) {
  ObservedNumbers numbers;
  numbers.push_back(*Decimal::from_str("0.30"));
  numbers.push_back_f64(0.1 + 0.2);
  ObservedNumbers copied;
  copied.push_back_from(numbers, 1);
  copied.push_back_from(numbers, 0);
  EXPECT_EQ(copied.f64(0), 0.1 + 0.2);
  EXPECT_EQ(copied.decimal(0).to_string(), "0.30000000000000004");
  EXPECT_EQ(copied.decimal(1).to_string(), "0.30");
  copied.set(0, Decimal(2));
  copied.set_f64(1, 0.5);
  EXPECT_EQ(copied.decimal(0).to_string(), "2");
  EXPECT_EQ(copied.decimal(1).to_string(), "0.5");
}

// An entry of its own appended when full: growing frees the room the entry is read
// from, so it must be read first.
TEST(ObservedNumbers, AnEntryOfItsOwnAppendedWhenFullKeepsItsValue) {
  ObservedNumbers numbers;
  numbers.push_back(*Decimal::from_str("1.25"));
  numbers.push_back_f64(0.75);
  // It grows at 2, 4, 8, 16 and 32 entries.
  for (std::size_t i = 0; numbers.size() < 64; ++i) numbers.push_back_from(numbers, i % 2);
  for (std::size_t i = 0; i < numbers.size(); ++i)
    EXPECT_EQ(numbers.decimal(i).to_string(), i % 2 == 0 ? "1.25" : "0.75") << i;
}

}  // namespace
