#include "kvq/wideint/u128_product.hpp"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace kvq::wideint {
namespace {

constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();
constexpr u128 kMax128 = ~u128{0};

u128 wide(std::uint64_t high, std::uint64_t low) { return (u128{high} << 64) | low; }

// The product by a 64-bit factor agrees with the full one, above all where the low
// limb's product carries into the result.
TEST(U128Product, HighHalfByA64BitFactorMatchesTheFullProduct) {
  struct Case {
    u128 a;
    std::uint64_t b;
  };
  const Case cases[] = {
      {0, 0},
      {kMax128, 0},
      {0, kMax64},
      {kMax128, kMax64},
      {kMax128, 1},
      {wide(0, kMax64), kMax64},
      {wide(1, 0), kMax64},
      {wide(1, kMax64), kMax64},
      {wide(kMax64, 0), kMax64},
      {wide(0x8000000000000000, 0x8000000000000000), 2},
      {wide(0x0123456789abcdef, 0xfedcba9876543210), 0xdeadbeefcafebabe},
      {wide(3, 0xffffffffffffffff), 0x5555555555555556},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(u128{mul_high_by_u64(c.a, c.b)}, mul_high(c.a, u128{c.b}))
        << static_cast<std::uint64_t>(c.a >> 64) << ":" << static_cast<std::uint64_t>(c.a) << " * " << c.b;
  }
  // 2^128 − 1 times 2^64 − 1, over 2^128: 2^64 − 2.
  EXPECT_EQ(mul_high_by_u64(kMax128, kMax64), kMax64 - 1);
}

}  // namespace
}  // namespace kvq::wideint
