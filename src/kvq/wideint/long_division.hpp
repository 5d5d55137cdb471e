#pragma once
// Quotients of little-endian limb arrays, for callers that form their operands at the
// widths they know (a product of a price and a liquidity, say) and would only pay for
// zeroing and copying through the fixed-width types. Inline: the division is compiled
// for the operands' widths at each call.
#include <array>
#include <cstddef>
#include <cstdint>

#include "kvq/base/force_inline.hpp"
#include "kvq/wideint/detail/knuth_division.hpp"
#include "kvq/wideint/uint256.hpp"

namespace kvq::wideint {

// The number of limbs up to the highest non-zero one (0 for zero).
constexpr int used_limbs(const std::uint64_t* x, int n) noexcept {
  while (n > 0 && x[n - 1] == 0) --n;
  return n;
}

// A quotient that should fit 256 bits: its low 256 bits, whether it did fit, and
// whether the division left a remainder.
struct U256Quotient {
  U256 quot;
  bool fits;
  bool inexact;
};

namespace detail {

// Whether the dn limbs of u from limb `from` on are below d (dn limbs).
KVQ_FORCE_INLINE constexpr bool limbs_below(const std::uint64_t* u, int from, const std::uint64_t* d, int dn) noexcept {
  for (int i = dn; i-- > 0;)
    if (u[from + i] != d[i]) return u[from + i] < d[i];
  return false;
}

// The limbs of u / d when d has two to four limbs and the quotient fits one or two
// (u's limbs above the lowest one or two are below d): 1 or 2, or 0 otherwise.
template <std::size_t NU, std::size_t ND>
KVQ_FORCE_INLINE constexpr int short_quotient_limbs(const std::array<std::uint64_t, NU>& u, int un,
                                                    const std::array<std::uint64_t, ND>& d, int dn) noexcept {
  if (dn < 2 || dn > 4) return 0;
  if (un <= dn || (un == dn + 1 && limbs_below(u.data(), 1, d.data(), dn))) return 1;
  if (un == dn + 1 || (un == dn + 2 && limbs_below(u.data(), 2, d.data(), dn))) return 2;
  return 0;
}

// u / d through divide_short<DN, QN>. The result is built whole, never zeroed and then
// filled: zeroing a U256 whose address escapes is a slow string instruction.
template <int DN, int QN, std::size_t NU, std::size_t ND>
KVQ_FORCE_INLINE inline U256Quotient short_quotient(const std::array<std::uint64_t, NU>& u,
                                                    const std::array<std::uint64_t, ND>& d) noexcept {
  bool inexact;
  const auto q = divide_short<DN, QN>(u.data(), d.data(), inexact);
  return {U256::from_limbs(q[0], QN > 1 ? q[QN - 1] : 0, 0, 0), true, inexact};
}

// u / d through the general long division.
template <std::size_t NU, std::size_t ND>
KVQ_FORCE_INLINE inline U256Quotient long_quotient(const std::array<std::uint64_t, NU>& u, int un,
                                                   const std::array<std::uint64_t, ND>& d, int dn) noexcept {
  std::uint64_t q[NU > 4 ? NU : 4], r[ND];
  divide_limbs<static_cast<int>(NU), static_cast<int>(ND)>(u.data(), un, d.data(), dn, q, r);
  const int qn = un - dn + 1;
  const auto limb = [&](int i) { return i < qn ? q[i] : 0; };
  std::uint64_t above = 0;
  for (int i = 4; i < qn; ++i) above |= q[i];
  std::uint64_t rest = 0;
  for (int i = 0; i < dn; ++i) rest |= r[i];
  return {U256::from_limbs(limb(0), limb(1), limb(2), limb(3)), above == 0, rest != 0};
}

}  // namespace detail

// u / d for a one-limb divisor, prepared once: a step for every limb of u, zero or not,
// so that the steps unroll and their limbs stay in registers.
template <std::size_t NU>
KVQ_FORCE_INLINE inline U256Quotient divide_to_u256(const std::array<std::uint64_t, NU>& u,
                                                    const detail::LimbDivisor& d) noexcept {
  constexpr int N = static_cast<int>(NU);
  std::array<std::uint64_t, NU> q;
  // The dividend shifted like the divisor, a limb at a time from the top.
  std::uint64_t rem = detail::spill(u[NU - 1], d.shift);
  detail::for_each_down<N - 1>([&]<int J>() {
    const std::uint64_t limb =
        J > 0 ? detail::shift_in(u[J], u[static_cast<std::size_t>(J > 0 ? J - 1 : 0)], d.shift) : u[0] << d.shift;
    const detail::QuotRem qr = detail::divide_2by1(rem, limb, d.normalised, d.reciprocal);
    q[J] = qr.quot;
    rem = qr.rem;
  });
  // Built whole rather than zeroed and then filled: zeroing a U256 on its own is a slow
  // string instruction.
  const auto limb = [&](std::size_t i) { return i < NU ? q[i] : 0; };
  std::uint64_t above = 0;
  for (std::size_t i = 4; i < NU; ++i) above |= q[i];
  return {U256::from_limbs(limb(0), limb(1), limb(2), limb(3)), above == 0, rem != 0};
}

// u / d for a non-zero d (NU, ND <= 8).
template <std::size_t NU, std::size_t ND>
KVQ_FORCE_INLINE inline U256Quotient divide_to_u256(const std::array<std::uint64_t, NU>& u,
                                                    const std::array<std::uint64_t, ND>& d) noexcept {
  const int un = used_limbs(u.data(), static_cast<int>(NU));
  const int dn = used_limbs(d.data(), static_cast<int>(ND));
  // d is not zero: said to the compiler, which otherwise warns of reads past q under
  // the sanitizers.
  if (dn < 1) __builtin_unreachable();
  if (dn == 1) return divide_to_u256(u, detail::LimbDivisor(d[0]));
  constexpr int N = static_cast<int>(NU), D = static_cast<int>(ND);
  switch (dn * 4 + detail::short_quotient_limbs(u, un, d, dn)) {
    case 9:
      if constexpr (D >= 2 && N >= 3) return detail::short_quotient<2, 1>(u, d);
      break;
    case 10:
      if constexpr (D >= 2 && N >= 4) return detail::short_quotient<2, 2>(u, d);
      break;
    case 13:
      if constexpr (D >= 3 && N >= 4) return detail::short_quotient<3, 1>(u, d);
      break;
    case 14:
      if constexpr (D >= 3 && N >= 5) return detail::short_quotient<3, 2>(u, d);
      break;
    case 17:
      if constexpr (D >= 4 && N >= 5) return detail::short_quotient<4, 1>(u, d);
      break;
    case 18:
      if constexpr (D >= 4 && N >= 6) return detail::short_quotient<4, 2>(u, d);
      break;
    default: break;
  }
  return detail::long_quotient(u, un, d, dn);
}

// u / d for a non-zero one-limb d.
template <std::size_t NU>
KVQ_FORCE_INLINE inline U256Quotient divide_to_u256(const std::array<std::uint64_t, NU>& u, std::uint64_t d) noexcept {
  return divide_to_u256(u, detail::LimbDivisor(d));
}

}  // namespace kvq::wideint
