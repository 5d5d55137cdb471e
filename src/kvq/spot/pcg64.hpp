#pragma once
// The PCG XSL-RR 128/64 generator: a 128-bit linear congruential state whose
// high and low halves, xor-ed and rotated by the state's top six bits, give each
// 64-bit output. Seeding from a 64-bit value follows the usual expansion through
// a 32-bit PCG stream, so a seed names the same sequence everywhere.
#include <bit>
#include <cstdint>

namespace kvq::spot {

using u128 = unsigned __int128;

struct Pcg64 {
  static constexpr u128 kMultiplier = (u128{0x2360ED051FC65DA4} << 64) | 0x4385DF649FCCF645;

  u128 state = 0;
  u128 increment = 1;  // odd

  // The generator that seed `seed` names.
  static Pcg64 from_seed(std::uint64_t seed);

  std::uint64_t next_u64() {
    state = state * kMultiplier + increment;
    const auto folded = static_cast<std::uint64_t>(state >> 64) ^ static_cast<std::uint64_t>(state);
    return std::rotr(folded, static_cast<int>(state >> 122));
  }

  friend bool operator==(const Pcg64&, const Pcg64&) = default;
};

}  // namespace kvq::spot
