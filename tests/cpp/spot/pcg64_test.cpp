// The generator and its seeding against the PCG reference implementation: the
// 64-bit seed expansion through its 32-bit generator, then the 128/64 stream.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>

#include <pcg_random.hpp>

#include "kvq/spot/pcg64.hpp"
#include "kvq/wideint/int128_text.hpp"
#include "spot/spot_vectors.hpp"

namespace {

using kvq::spot::Pcg64;
using kvq::spot::u128;

// The reference's 128/64 generator, opened to set and read its state.
struct Reference : pcg64 {
  using pcg64::pcg64;
  static Reference at(u128 state, u128 increment) {
    Reference ref;
    ref.set_stream(increment >> 1);
    ref.state_ = state;
    return ref;
  }
  Pcg64 held() const { return {state_, increment()}; }
};

// The seed expansion written with the reference's 32-bit generator: its stream
// constant is the expansion's increment, and it outputs the state before each
// step, so it starts one step behind the seed's first stepped state.
Pcg64 reference_seeded(std::uint64_t seed) {
  constexpr std::uint64_t kIncrement = 11634580027462260723ULL;
  pcg32 words_gen(seed - kIncrement, kIncrement >> 1);
  std::array<std::uint32_t, 8> w{};
  for (auto& x : w) x = words_gen();
  const auto half = [&](int first) {
    u128 v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 32) | w[first + i];
    return v;
  };
  // The reference's (state, stream) constructor: increment = stream * 2 + 1,
  // state = (state + increment) * multiplier + increment.
  return Reference(half(0), half(4) >> 1).held();
}

TEST(Pcg64, SeedingMatchesTheReference) {
  for (const std::uint64_t seed : {std::uint64_t{0}, std::uint64_t{42}, std::uint64_t{1},
                                   std::uint64_t{0x9E3779B97F4A7C15}, std::numeric_limits<std::uint64_t>::max()}) {
    const Pcg64 ours = Pcg64::from_seed(seed);
    const Pcg64 ref = reference_seeded(seed);
    EXPECT_EQ(kvq::wideint::to_string(ours.state), kvq::wideint::to_string(ref.state)) << seed;
    EXPECT_EQ(kvq::wideint::to_string(ours.increment), kvq::wideint::to_string(ref.increment)) << seed;
    EXPECT_EQ(ours.increment & 1, 1U);
  }
}

TEST(Pcg64, StreamMatchesTheReference) {
  // Seeded generators and hand-set states above 2^64, with the rotation's full range.
  const std::array<Pcg64, 4> starts{Pcg64::from_seed(42), Pcg64::from_seed(0),
                                    Pcg64{(u128{0xFEDCBA9876543210} << 64) | 0x0123456789ABCDEF, 1},
                                    Pcg64{~u128{0}, ~u128{0}}};
  for (Pcg64 ours : starts) {
    Reference ref = Reference::at(ours.state, ours.increment);
    ASSERT_EQ(ref.held(), ours);
    for (int i = 0; i < 20'000; ++i) ASSERT_EQ(ours.next_u64(), ref()) << "output " << i;
    EXPECT_EQ(ref.held(), ours);
  }
}

}  // namespace
