#pragma once
// U512: the exact product of two wide values, and the dividend of a wide division.
#include <array>
#include <cstdint>

#include "kvq/base/force_inline.hpp"
#include "kvq/wideint/uint256.hpp"

namespace kvq::wideint {

struct U512 {
  // Limbs, least significant first.
  std::array<std::uint64_t, 8> limbs{};

  static constexpr U512 from(const U256& low) noexcept {
    U512 r;
    for (std::size_t i = 0; i < 4; ++i) r.limbs[i] = low.limbs[i];
    return r;
  }

  constexpr U256 low() const noexcept { return U256::from_limbs(limbs[0], limbs[1], limbs[2], limbs[3]); }
  constexpr U256 high() const noexcept { return U256::from_limbs(limbs[4], limbs[5], limbs[6], limbs[7]); }
  constexpr bool is_zero() const noexcept { return low().is_zero() && high().is_zero(); }

  friend constexpr bool operator==(const U512& a, const U512& b) noexcept {
    return a.low() == b.low() && a.high() == b.high();
  }
};

namespace detail {

// acc + a * b + carry: the sum goes to acc, the limb carried out is returned. Carries
// are added in 64-bit halves: compilers keep those in registers, where 128-bit sums
// cost extra moves.
constexpr std::uint64_t mul_add(std::uint64_t a, std::uint64_t b, std::uint64_t& acc, std::uint64_t carry) noexcept {
  const u128 t = u128{a} * b;
  std::uint64_t low = static_cast<std::uint64_t>(t);
  std::uint64_t high = static_cast<std::uint64_t>(t >> 64);
  low += carry;
  high += low < carry;
  low += acc;
  high += low < acc;
  acc = low;
  return high;
}

// The exact product of an NA-limb and an NB-limb value as NA + NB limbs: straight-line
// schoolbook code. The pool's operands have known widths (prices 160 bits, liquidity
// 128), and products sized to them take a fraction of the multiplications of the full
// 256-by-256 form. Always inlined: returned through memory, the product's limbs would be
// read back in pairs right after being stored one by one, which stalls.
template <std::size_t NA, std::size_t NB>
KVQ_FORCE_INLINE constexpr std::array<std::uint64_t, NA + NB> mul_limbs(const std::uint64_t* a,
                                                                        const std::uint64_t* b) noexcept {
  std::array<std::uint64_t, NA + NB> r;
  std::uint64_t carry = 0;
  for (std::size_t j = 0; j < NB; ++j) {
    std::uint64_t low = 0;
    carry = mul_add(a[0], b[j], low, carry);
    r[j] = low;
  }
  r[NB] = carry;
  for (std::size_t i = 1; i < NA; ++i) {
    std::uint64_t row_carry = 0;
    for (std::size_t j = 0; j < NB; ++j) row_carry = mul_add(a[i], b[j], r[i + j], row_carry);
    r[i + NB] = row_carry;
  }
  return r;
}

// The same product for factors whose used limbs are known only at run time: limbs
// above the used ones are skipped, so a one-limb amount times a price costs three
// multiplications.
template <std::size_t NA, std::size_t NB>
constexpr std::array<std::uint64_t, NA + NB> mul_used_limbs(const std::uint64_t* a, const std::uint64_t* b) noexcept {
  std::size_t an = NA, bn = NB;
  while (an > 0 && a[an - 1] == 0) --an;
  while (bn > 0 && b[bn - 1] == 0) --bn;
  std::array<std::uint64_t, NA + NB> r{};
  for (std::size_t i = 0; i < an; ++i) {
    std::uint64_t carry = 0;
    for (std::size_t j = 0; j < bn; ++j) carry = mul_add(a[i], b[j], r[i + j], carry);
    r[i + bn] = carry;
  }
  return r;
}

template <std::size_t NA, std::size_t NB>
constexpr U512 mul_wide_limbs(const std::uint64_t* a, const std::uint64_t* b) noexcept {
  const auto product = mul_limbs<NA, NB>(a, b);
  U512 r;
  for (std::size_t i = 0; i < NA + NB; ++i) r.limbs[i] = product[i];
  return r;
}

}  // namespace detail

// The exact 512-bit product.
constexpr U512 mul_wide(const U256& a, const U256& b) noexcept {
  return detail::mul_wide_limbs<4, 4>(a.limbs.data(), b.limbs.data());
}
constexpr U512 mul_wide(const U256& a, std::uint64_t b) noexcept {
  return detail::mul_wide_limbs<4, 1>(a.limbs.data(), &b);
}

}  // namespace kvq::wideint
