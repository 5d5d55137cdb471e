// Long division over 64-bit limbs (Knuth's algorithm D), each quotient limb from one
// step of division_steps.hpp, with a reciprocal of the divisor's top limb (one-limb
// divisors, long_division.hpp) or top two limbs computed once per division.
#include "kvq/wideint/division.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#include "kvq/base/panic.hpp"
#include "kvq/wideint/division_steps.hpp"
#include "kvq/wideint/long_division.hpp"

namespace kvq::wideint {
namespace {

using detail::hi;
using detail::join;
using detail::Limb;
using detail::lo;

// u[0..n) -= q * d[0..n); returns the limb borrowed out of the top.
inline Limb sub_mul(Limb* u, const Limb* d, int n, Limb q) {
  Limb borrow = 0;
  for (int i = 0; i < n; ++i) {
    const u128 p = u128{d[i]} * q + borrow;
    const Limb t = u[i];
    u[i] = t - lo(p);
    borrow = hi(p) + (t < lo(p));
  }
  return borrow;
}

// u[0..n) += d[0..n), dropping the carry out of the top.
inline void add_back(Limb* u, const Limb* d, int n) {
  Limb carry = 0;
  for (int i = 0; i < n; ++i) {
    const u128 s = u128{u[i]} + d[i] + carry;
    u[i] = lo(s);
    carry = hi(s);
  }
}

// The bits that a left shift by `shift` (0..63) moves out of `x`, without a 64-bit shift.
constexpr Limb spill(Limb x, unsigned shift) { return (x >> 1) >> (63 - shift); }
// The bits that a right shift by `shift` (0..63) moves out of `x`, placed at the top.
constexpr Limb spill_right(Limb x, unsigned shift) { return (x << 1) << (63 - shift); }

// Divides the un-limb dividend u by the DN-limb divisor d (top limb non-zero, 2 <= DN <= un <= 8).
template <int DN>
void divide_by_limbs(const Limb* u, int un, const Limb* d, Limb* q, Limb* r) {
  const unsigned shift = static_cast<unsigned>(std::countl_zero(d[DN - 1]));
  Limb dv[static_cast<std::size_t>(DN)];
  Limb uv[9];
  for (int i = DN - 1; i > 0; --i) dv[i] = (d[i] << shift) | spill(d[i - 1], shift);
  dv[0] = d[0] << shift;
  uv[un] = spill(u[un - 1], shift);
  for (int i = un - 1; i > 0; --i) uv[i] = (u[i] << shift) | spill(u[i - 1], shift);
  uv[0] = u[0] << shift;

  const Limb d1 = dv[DN - 1], d0 = dv[DN - 2];
  const Limb v = detail::reciprocal_3by2(d1, d0);
  // The window's top two limbs are the previous step's remainder: they stay in
  // registers, since reading them back as one wide load would stall on the stores.
  Limb u2 = uv[un], u1 = uv[un - 1];
  int top = un - DN;
  if (u2 == 0 && (u1 < d1 || (u1 == d1 && uv[un - 2] < d0))) {
    // The leading quotient limb is zero: start one limb lower.
    q[top--] = 0;
    u2 = u1;
    u1 = uv[un - 2];
  }
  for (int j = top; j >= 0; --j) {
    Limb* window = uv + j;
    const Limb u0 = window[DN - 2];
    Limb qhat;
    if (u2 == d1 && u1 == d0) [[unlikely]] {
      // The top limbs equal the divisor's: the quotient limb is exactly 2^64 - 1.
      qhat = ~Limb{0};
      window[DN] -= sub_mul(window, dv, DN, qhat);
      u2 = window[DN - 1];
      u1 = window[DN - 2];
    } else {
      u128 rem;
      qhat = detail::divide_3by2(u2, u1, u0, d1, d0, v, rem);
      Limb r1 = hi(rem), r0 = lo(rem);
      if constexpr (DN > 2) {
        const Limb borrow = sub_mul(window, dv, DN - 2, qhat);
        const Limb b1 = r0 < borrow;
        r0 -= borrow;
        const bool negative = r1 < b1;
        r1 -= b1;
        window[DN - 2] = r0;
        window[DN - 1] = r1;
        if (negative) [[unlikely]] {
          --qhat;
          add_back(window, dv, DN);
          r1 = window[DN - 1];
          r0 = window[DN - 2];
        }
      } else {
        window[0] = r0;
        window[1] = r1;
      }
      window[DN] = 0;
      u2 = r1;
      u1 = r0;
    }
    q[j] = qhat;
  }
  for (int i = 0; i < DN; ++i) r[i] = (uv[i] >> shift) | spill_right(uv[i + 1], shift);
}

// Whether the dn-limb value d (top limb non-zero) is a power of two.
bool is_power_of_two(const Limb* d, int dn) {
  for (int i = 0; i < dn - 1; ++i)
    if (d[i] != 0) return false;
  return (d[dn - 1] & (d[dn - 1] - 1)) == 0;
}

// Divides by the power of two d (dn limbs): a shift and a mask.
void divide_by_power_of_two(const Limb* u, int un, const Limb* d, int dn, Limb* q, Limb* r) {
  const unsigned bit = static_cast<unsigned>(std::countr_zero(d[dn - 1]));
  const int words = dn - 1;
  for (int i = 0; i + words < un; ++i)
    q[i] = (u[i + words] >> bit) | (i + words + 1 < un ? spill_right(u[i + words + 1], bit) : 0);
  for (int i = 0; i < words; ++i) r[i] = u[i];
  r[words] = u[words] & (d[dn - 1] - 1);
}

// Long division of limb arrays for divisors of at most MaxDN limbs: the cases a divisor
// of that width cannot need are not compiled in.
template <int MaxDN>
inline void divide_any(const Limb* u, int un, const Limb* d, int dn, Limb* q, Limb* r) {
  if (un < dn) {
    for (int i = 0; i < un; ++i) r[i] = u[i];
    for (int i = un; i < dn; ++i) r[i] = 0;
    return;
  }
  if (dn == 1) {
    r[0] = divide_by_limb(u, un, d[0], q);
    return;
  }
  if (is_power_of_two(d, dn)) return divide_by_power_of_two(u, un, d, dn, q, r);
  switch (dn) {
    case 2: return divide_by_limbs<2>(u, un, d, q, r);
    case 3: return divide_by_limbs<3>(u, un, d, q, r);
    default: break;
  }
  if constexpr (MaxDN <= 4) {
    return divide_by_limbs<4>(u, un, d, q, r);
  } else {
    switch (dn) {
      case 4: return divide_by_limbs<4>(u, un, d, q, r);
      case 5: return divide_by_limbs<5>(u, un, d, q, r);
      case 6: return divide_by_limbs<6>(u, un, d, q, r);
      case 7: return divide_by_limbs<7>(u, un, d, q, r);
      default: return divide_by_limbs<8>(u, un, d, q, r);
    }
  }
}

// Divides the operands' used limbs, with the divisor's limb count from the fixed width;
// panics on a zero divisor. The caller zeroes q and r whole beforehand: zeroing only the
// limbs left unwritten makes the wide loads that copy them out stall on narrow stores.
template <std::size_t N, std::size_t M>
void divide(const std::array<Limb, N>& u, const std::array<Limb, M>& d, std::array<Limb, N>& q,
            std::array<Limb, M>& r) {
  const int dn = used_limbs(d.data(), static_cast<int>(M));
  if (dn == 0) kvq::panic("attempt to divide by zero");
  const int un = used_limbs(u.data(), static_cast<int>(N));
  divide_any<static_cast<int>(M)>(u.data(), un, d.data(), dn, q.data(), r.data());
}

}  // namespace

void divide_limbs(const Limb* u, int un, const Limb* d, int dn, Limb* q, Limb* r) noexcept {
  divide_any<8>(u, un, d, dn, q, r);
}

// The results are assembled from separately zeroed limb arrays: zeroing a whole 96- or
// 128-byte result at once costs a slow string instruction on x86-64.
U256DivMod divmod(const U256& dividend, const U256& divisor) {
  std::array<Limb, 4> q{}, r{};
  divide(dividend.limbs, divisor.limbs, q, r);
  U256DivMod result;
  result.quot.limbs = q;
  result.rem.limbs = r;
  return result;
}

U512DivMod divmod(const U512& dividend, const U256& divisor) {
  std::array<Limb, 8> q{};
  std::array<Limb, 4> r{};
  divide(dividend.limbs, divisor.limbs, q, r);
  U256 rem;
  rem.limbs = r;
  return {U512{q}, rem};
}

DivMod<U512, U512> divmod(const U512& dividend, const U512& divisor) {
  std::array<Limb, 8> q{}, r{};
  divide(dividend.limbs, divisor.limbs, q, r);
  return {U512{q}, U512{r}};
}

}  // namespace kvq::wideint
