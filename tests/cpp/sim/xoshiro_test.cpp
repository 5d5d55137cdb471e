#include "kvq/sim/xoshiro.hpp"

#include <gtest/gtest.h>

namespace kvq::sim {
namespace {

// Reference outputs of the published generators.
TEST(Xoshiro, MatchesTheReferenceSequences) {
  SplitMix64 splitmix(0);
  EXPECT_EQ(splitmix.next(), 0xe220a8397b1dcdafULL);
  EXPECT_EQ(splitmix.next(), 0x6e789e6aa1b965f4ULL);

  // State words 1, 2, 3, 4 (seed bytes little-endian).
  Xoshiro256PlusPlus::Seed seed{};
  for (std::size_t w = 0; w < 4; ++w) seed[8 * w] = static_cast<std::uint8_t>(w + 1);
  Xoshiro256PlusPlus rng(seed);
  const std::uint64_t expected[] = {41943041, 58720359, 3588806011781223, 3591011842654386};
  for (std::uint64_t e : expected) EXPECT_EQ(rng.next(), e);
}

}  // namespace
}  // namespace kvq::sim
