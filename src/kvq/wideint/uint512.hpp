#pragma once
// U512: the exact product of two U256 values, and the dividend of a 512-by-256-bit division.
#include <array>
#include <cstdint>

#include "kvq/wideint/uint256.hpp"

namespace kvq::wideint {

struct U512 {
  // Limbs, least significant first.
  std::array<std::uint64_t, 8> limbs{};

  constexpr U256 low() const noexcept { return U256::from_limbs(limbs[0], limbs[1], limbs[2], limbs[3]); }
  constexpr U256 high() const noexcept { return U256::from_limbs(limbs[4], limbs[5], limbs[6], limbs[7]); }
  constexpr int used_limbs() const noexcept {
    for (int i = 7; i >= 0; --i)
      if (limbs[i] != 0) return i + 1;
    return 0;
  }

  friend constexpr bool operator==(const U512& a, const U512& b) noexcept { return a.low() == b.low() && a.high() == b.high(); }
};

// The exact 512-bit product (schoolbook over the factors' non-zero limbs: the pool's
// operands are mostly two or three limbs wide).
constexpr U512 mul_wide(const U256& a, const U256& b) noexcept {
  U512 r;
  const int na = a.used_limbs(), nb = b.used_limbs();
  for (int i = 0; i < na; ++i) {
    std::uint64_t carry = 0;
    for (int j = 0; j < nb; ++j) {
      const u128 t = u128{a.limbs[i]} * b.limbs[j] + r.limbs[i + j] + carry;
      r.limbs[i + j] = static_cast<std::uint64_t>(t);
      carry = static_cast<std::uint64_t>(t >> 64);
    }
    r.limbs[i + nb] = carry;
  }
  return r;
}

}  // namespace kvq::wideint
