// The decimal text of a 128-bit integer at the edges of its 19-digit chunks; random
// values are checked against Python in differential_test.cpp.
#include <gtest/gtest.h>

#include <string>

#include "kvq/wideint/int128_text.hpp"

namespace kvq::wideint {
namespace {

TEST(U128Text, DigitsAtChunkAndWidthEdges) {
  constexpr u128 kTenPow19 = 10'000'000'000'000'000'000ULL;
  const struct {
    u128 value;
    std::string text;
  } cases[] = {
      {0, "0"},
      {7, "7"},
      {10, "10"},
      {UINT64_MAX, "18446744073709551615"},
      {u128{UINT64_MAX} + 1, "18446744073709551616"},
      {kTenPow19 - 1, "9999999999999999999"},
      {kTenPow19, "10000000000000000000"},
      // Zeros inside a chunk above the low 64 bits are written, not dropped.
      {2 * kTenPow19 + 5, "20000000000000000005"},
      {u128{UINT64_MAX} * 10 + 3, "184467440737095516153"},
      {kTenPow19 * kTenPow19, "100000000000000000000000000000000000000"},
      {kTenPow19 * kTenPow19 + 1, "100000000000000000000000000000000000001"},
      {~u128{0}, "340282366920938463463374607431768211455"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_string(c.value), c.text) << c.text;
}

}  // namespace
}  // namespace kvq::wideint
