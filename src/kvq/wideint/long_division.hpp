#pragma once
// Quotients of little-endian limb arrays, for callers that form their operands at the
// widths they know (a product of a price and a liquidity, say) and would only pay for
// zeroing and copying through the fixed-width types. Inline: the division is compiled
// for the operands' widths at each call.
#include <array>
#include <cstddef>
#include <cstdint>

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
constexpr bool limbs_below(const std::uint64_t* u, int from, const std::uint64_t* d, int dn) noexcept {
  for (int i = dn; i-- > 0;)
    if (u[from + i] != d[i]) return u[from + i] < d[i];
  return false;
}

// u / d through divide_short when d has two to four limbs and the quotient fits two:
// whether it did.
template <std::size_t NU, std::size_t ND>
[[gnu::always_inline]] inline bool divide_short_quotient(const std::array<std::uint64_t, NU>& u, int un,
                                                         const std::array<std::uint64_t, ND>& d, int dn,
                                                         U256Quotient& result) noexcept {
  const auto by = [&]<int DN, int QN>() {
    if constexpr (DN <= static_cast<int>(ND) && DN + QN <= static_cast<int>(NU)) {
      const auto q = divide_short<DN, QN>(u.data(), d.data(), result.inexact);
      result.quot = U256::from_limbs(q[0], QN > 1 ? q[QN - 1] : 0, 0, 0);
      result.fits = true;
      return true;
    }
    return false;
  };
  // A quotient of QN limbs: u's limbs above the lowest QN are below d.
  int qn;
  if (un <= dn || (un == dn + 1 && limbs_below(u.data(), 1, d.data(), dn)))
    qn = 1;
  else if (un == dn + 1 || (un == dn + 2 && limbs_below(u.data(), 2, d.data(), dn)))
    qn = 2;
  else
    return false;
  switch (dn * 2 + qn) {
    case 5: return by.template operator()<2, 1>();
    case 6: return by.template operator()<2, 2>();
    case 7: return by.template operator()<3, 1>();
    case 8: return by.template operator()<3, 2>();
    case 9: return by.template operator()<4, 1>();
    case 10: return by.template operator()<4, 2>();
    default: return false;
  }
}

}  // namespace detail

// u / d for a non-zero d (NU, ND <= 8).
template <std::size_t NU, std::size_t ND>
[[gnu::always_inline]] inline U256Quotient divide_to_u256(const std::array<std::uint64_t, NU>& u,
                                                          const std::array<std::uint64_t, ND>& d) noexcept {
  const int un = used_limbs(u.data(), static_cast<int>(NU));
  const int dn = used_limbs(d.data(), static_cast<int>(ND));
  // d is not zero: said to the compiler, which otherwise warns of reads past q under
  // the sanitizers.
  if (dn < 1) __builtin_unreachable();
  // One result, written in place: copying a result assembled limb by limb would load
  // its halves as pairs right after storing them, which stalls.
  U256Quotient result;
  if (detail::divide_short_quotient(u, un, d, dn, result)) return result;
  std::uint64_t q[NU > 4 ? NU : 4], r[ND];
  detail::divide_limbs<static_cast<int>(NU), static_cast<int>(ND)>(u.data(), un, d.data(), dn, q, r);
  const int qn = un - dn + 1;
  for (std::size_t i = 0; i < 4; ++i) result.quot.limbs[i] = static_cast<int>(i) < qn ? q[i] : 0;
  std::uint64_t above = 0;
  for (int i = 4; i < qn; ++i) above |= q[i];
  result.fits = above == 0;
  std::uint64_t rest = 0;
  for (int i = 0; i < dn; ++i) rest |= r[i];
  result.inexact = rest != 0;
  return result;
}

// u / d for a one-limb divisor, prepared once.
template <std::size_t NU>
[[gnu::always_inline]] inline U256Quotient divide_to_u256(const std::array<std::uint64_t, NU>& u,
                                                          const detail::LimbDivisor& d) noexcept {
  const int un = used_limbs(u.data(), static_cast<int>(NU));
  std::uint64_t q[NU];
  const std::uint64_t rem = detail::divide_by_limb(u.data(), un, d, q);
  // Built whole rather than zeroed and then filled: zeroing a U256 on its own is a slow
  // string instruction.
  const auto limb = [&](int i) { return i < un ? q[i] : 0; };
  std::uint64_t above = 0;
  for (int i = 4; i < un; ++i) above |= q[i];
  return {U256::from_limbs(limb(0), limb(1), limb(2), limb(3)), above == 0, rem != 0};
}

// u / d for a non-zero one-limb d.
template <std::size_t NU>
[[gnu::always_inline]] inline U256Quotient divide_to_u256(const std::array<std::uint64_t, NU>& u,
                                                          std::uint64_t d) noexcept {
  return divide_to_u256(u, detail::LimbDivisor(d));
}

}  // namespace kvq::wideint
