// Long division over 64-bit limbs (Knuth's algorithm D). Each quotient limb comes from a
// 3-by-2-limb step using a precomputed reciprocal of the divisor's top limbs (Möller and
// Granlund, "Improved division by invariant integers"), so the hardware divide runs once
// per division rather than once per limb.
#include "kvq/wideint/division.hpp"

#include <bit>
#include <cstdint>

#include "kvq/base/panic.hpp"

namespace kvq::wideint {
namespace {

using Limb = std::uint64_t;

constexpr Limb hi(u128 x) { return static_cast<Limb>(x >> 64); }
constexpr Limb lo(u128 x) { return static_cast<Limb>(x); }
constexpr u128 join(Limb h, Limb l) { return (u128{h} << 64) | l; }

// (h:l) / d for h < d, so that the quotient fits one limb.
inline Limb divide_2by1_hw(Limb h, Limb l, Limb d) {
#if defined(__x86_64__)
  Limb q, r;
  asm("divq %4" : "=a"(q), "=d"(r) : "a"(l), "d"(h), "rm"(d) : "cc");
  return q;
#else
  return static_cast<Limb>(join(h, l) / d);
#endif
}

// floor((2^128 - 1) / d) - 2^64 for a normalised d (top bit set).
inline Limb reciprocal_2by1(Limb d) { return divide_2by1_hw(~d, ~Limb{0}, d); }

// Reciprocal of the normalised two-limb divisor (d1:d0).
inline Limb reciprocal_3by2(Limb d1, Limb d0) {
  Limb v = reciprocal_2by1(d1);
  Limb p = d1 * v;
  p += d0;
  if (p < d0) {
    --v;
    if (p >= d1) {
      --v;
      p -= d1;
    }
    p -= d1;
  }
  const u128 t = u128{v} * d0;
  p += hi(t);
  if (p < hi(t)) {
    --v;
    if (join(p, lo(t)) >= join(d1, d0)) --v;
  }
  return v;
}

struct QuotRem {
  Limb quot;
  Limb rem;
};

// (u1:u0) / d for normalised d and u1 < d, with v = reciprocal_2by1(d).
inline QuotRem divide_2by1(Limb u1, Limb u0, Limb d, Limb v) {
  const u128 q = u128{v} * u1 + join(u1, u0);
  Limb q1 = hi(q) + 1;
  const Limb q0 = lo(q);
  Limb r = u0 - q1 * d;
  if (r > q0) {
    --q1;
    r += d;
  }
  if (r >= d) {
    ++q1;
    r -= d;
  }
  return {q1, r};
}

// (u2:u1:u0) / (d1:d0) for a normalised divisor and (u2:u1) < (d1:d0), with
// v = reciprocal_3by2(d1, d0). The remainder goes to `rem`.
inline Limb divide_3by2(Limb u2, Limb u1, Limb u0, Limb d1, Limb d0, Limb v, u128& rem) {
  const u128 q = u128{v} * u2 + join(u2, u1);
  Limb q1 = hi(q);
  const Limb q0 = lo(q);
  const Limb r1 = u1 - q1 * d1;
  const u128 d = join(d1, d0);
  u128 r = join(r1, u0) - u128{d0} * q1 - d;
  ++q1;
  if (hi(r) >= q0) {
    --q1;
    r += d;
  }
  if (r >= d) [[unlikely]] {
    ++q1;
    r -= d;
  }
  rem = r;
  return q1;
}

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

// Divides the un-limb dividend u by the dn-limb divisor d (top limb non-zero, dn <= un).
// Writes un - dn + 1 quotient limbs to q and the dn-limb remainder to r.
void divide_limbs(const Limb* u, int un, const Limb* d, int dn, Limb* q, Limb* r) {
  const unsigned shift = static_cast<unsigned>(std::countl_zero(d[dn - 1]));
  Limb dv[4];
  Limb uv[9];
  for (int i = dn - 1; i > 0; --i) dv[i] = shift ? (d[i] << shift) | (d[i - 1] >> (64 - shift)) : d[i];
  dv[0] = d[0] << shift;
  uv[un] = shift ? u[un - 1] >> (64 - shift) : 0;
  for (int i = un - 1; i > 0; --i) uv[i] = shift ? (u[i] << shift) | (u[i - 1] >> (64 - shift)) : u[i];
  uv[0] = u[0] << shift;

  if (dn == 1) {
    const Limb v = reciprocal_2by1(dv[0]);
    Limb rem = uv[un];
    for (int j = un - 1; j >= 0; --j) {
      const QuotRem qr = divide_2by1(rem, uv[j], dv[0], v);
      q[j] = qr.quot;
      rem = qr.rem;
    }
    r[0] = rem >> shift;
    return;
  }

  const Limb d1 = dv[dn - 1], d0 = dv[dn - 2];
  const Limb v = reciprocal_3by2(d1, d0);
  for (int j = un - dn; j >= 0; --j) {
    Limb* window = uv + j;
    const Limb u2 = window[dn], u1 = window[dn - 1], u0 = window[dn - 2];
    Limb qhat;
    if (u2 == d1 && u1 == d0) [[unlikely]] {
      // The top limbs equal the divisor's: the quotient limb is exactly 2^64 - 1.
      qhat = ~Limb{0};
      window[dn] -= sub_mul(window, dv, dn, qhat);
    } else {
      u128 rem;
      qhat = divide_3by2(u2, u1, u0, d1, d0, v, rem);
      Limb r1 = hi(rem), r0 = lo(rem);
      if (dn > 2) {
        const Limb borrow = sub_mul(window, dv, dn - 2, qhat);
        const Limb n0 = r0 - borrow;
        const Limb b1 = r0 < borrow;
        const Limb n1 = r1 - b1;
        const bool negative = r1 < b1;
        r0 = n0;
        r1 = n1;
        window[dn - 2] = r0;
        window[dn - 1] = r1;
        if (negative) [[unlikely]] {
          --qhat;
          add_back(window, dv, dn);
        }
      } else {
        window[0] = r0;
        window[1] = r1;
      }
      window[dn] = 0;
    }
    q[j] = qhat;
  }
  for (int i = 0; i < dn; ++i) r[i] = shift ? (uv[i] >> shift) | (uv[i + 1] << (64 - shift)) : uv[i];
}

template <std::size_t N>
void divide(const std::array<Limb, N>& dividend, int used, const U256& divisor, std::array<Limb, N>& quot,
            U256& rem) {
  const int dn = divisor.used_limbs();
  if (dn == 0) kvq::panic("attempt to divide by zero");
  if (divisor.is_power_of_two()) {
    // Powers of two (2^96 among them) are common divisors: shift and mask instead.
    const unsigned k = divisor.bit_width() - 1;
    const unsigned words = k / 64, bits = k % 64;
    for (std::size_t i = 0; i < N; ++i) {
      const std::size_t src = i + words;
      Limb v = src < N ? dividend[src] >> bits : 0;
      if (bits != 0 && src + 1 < N) v |= dividend[src + 1] << (64 - bits);
      quot[i] = v;
    }
    for (int i = 0; i < 4; ++i) rem.limbs[i] = static_cast<std::size_t>(i) < N ? dividend[i] : 0;
    rem = rem & (divisor - 1);
    return;
  }
  if (used < dn) {
    for (int i = 0; i < 4; ++i) rem.limbs[i] = static_cast<std::size_t>(i) < N ? dividend[i] : 0;
    return;
  }
  divide_limbs(dividend.data(), used, divisor.limbs.data(), dn, quot.data(), rem.limbs.data());
}

}  // namespace

U256DivMod divmod(const U256& dividend, const U256& divisor) {
  U256DivMod r;
  divide(dividend.limbs, dividend.used_limbs(), divisor, r.quot.limbs, r.rem);
  return r;
}

U512DivMod divmod(const U512& dividend, const U256& divisor) {
  U512DivMod r;
  divide(dividend.limbs, dividend.used_limbs(), divisor, r.quot.limbs, r.rem);
  return r;
}

}  // namespace kvq::wideint
