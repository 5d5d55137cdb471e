#pragma once
// Long division of little-endian limb arrays, for callers that form their operands at
// the widths they know (a product of a price and a liquidity, say) and would only pay
// for zeroing and copying through the fixed-width types.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "kvq/wideint/division_steps.hpp"
#include "kvq/wideint/uint256.hpp"

namespace kvq::wideint {

// Divides the un-limb dividend u by the dn-limb divisor d, whose top limb is not zero
// (1 <= dn <= 8, 0 <= un <= 8). Writes max(un - dn + 1, 0) quotient limbs to q and dn
// remainder limbs to r; the caller zeroes whatever else it reads of q.
void divide_limbs(const std::uint64_t* u, int un, const std::uint64_t* d, int dn, std::uint64_t* q,
                  std::uint64_t* r) noexcept;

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

// u / d for a non-zero d (NU, ND <= 8).
template <std::size_t NU, std::size_t ND>
U256Quotient divide_to_u256(const std::array<std::uint64_t, NU>& u, const std::array<std::uint64_t, ND>& d) noexcept {
  const int un = used_limbs(u.data(), static_cast<int>(NU));
  const int dn = used_limbs(d.data(), static_cast<int>(ND));
  std::uint64_t q[NU > 4 ? NU : 4], r[ND];
  divide_limbs(u.data(), un, d.data(), dn, q, r);
  const int qn = un - dn + 1;
  U256Quotient result;
  for (std::size_t i = 0; i < 4; ++i) result.quot.limbs[i] = static_cast<int>(i) < qn ? q[i] : 0;
  std::uint64_t above = 0;
  for (int i = 4; i < qn; ++i) above |= q[i];
  result.fits = above == 0;
  std::uint64_t rest = 0;
  for (int i = 0; i < dn; ++i) rest |= r[i];
  result.inexact = rest != 0;
  return result;
}

// Divides the un-limb u by the non-zero one-limb d: writes un quotient limbs to q and
// returns the remainder. One hardware divide for the reciprocal, then a multiplication
// per limb; inline, since fees and other one-limb divisors are the commonest.
inline std::uint64_t divide_by_limb(const std::uint64_t* u, int un, std::uint64_t d, std::uint64_t* q) noexcept {
  const unsigned shift = static_cast<unsigned>(std::countl_zero(d));
  const std::uint64_t normalised = d << shift;
  const std::uint64_t v = detail::reciprocal_2by1(normalised);
  // The dividend shifted like the divisor, a limb at a time from the top; the double
  // shift moves nothing out for a zero shift.
  const auto spill = [shift](std::uint64_t x) { return (x >> 1) >> (63 - shift); };
  std::uint64_t rem = un > 0 ? spill(u[un - 1]) : 0;
  for (int j = un - 1; j >= 0; --j) {
    const std::uint64_t limb = (u[j] << shift) | (j > 0 ? spill(u[j - 1]) : 0);
    const detail::QuotRem qr = detail::divide_2by1(rem, limb, normalised, v);
    q[j] = qr.quot;
    rem = qr.rem;
  }
  return rem >> shift;
}

// u / d for a non-zero one-limb d.
template <std::size_t NU>
U256Quotient divide_to_u256(const std::array<std::uint64_t, NU>& u, std::uint64_t d) noexcept {
  const int un = used_limbs(u.data(), static_cast<int>(NU));
  std::uint64_t q[NU];
  const std::uint64_t rem = divide_by_limb(u.data(), un, d, q);
  U256Quotient result;
  for (std::size_t i = 0; i < 4; ++i) result.quot.limbs[i] = static_cast<int>(i) < un ? q[i] : 0;
  std::uint64_t above = 0;
  for (int i = 4; i < un; ++i) above |= q[i];
  result.fits = above == 0;
  result.inexact = rem != 0;
  return result;
}

}  // namespace kvq::wideint
