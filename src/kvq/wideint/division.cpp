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

// The bits that a left shift by `shift` (0..63) moves out of `x`, without a 64-bit shift.
constexpr Limb spill(Limb x, unsigned shift) { return (x >> 1) >> (63 - shift); }
// The bits that a right shift by `shift` (0..63) moves out of `x`, placed at the top.
constexpr Limb spill_right(Limb x, unsigned shift) { return (x << 1) << (63 - shift); }

// Divides the un-limb dividend u by the DN-limb divisor d (top limb non-zero, DN <= un <= 8).
// Writes un - DN + 1 quotient limbs to q and the DN-limb remainder to r.
template <int DN>
void divide_limbs(const Limb* u, int un, const Limb* d, Limb* q, Limb* r) {
  const unsigned shift = static_cast<unsigned>(std::countl_zero(d[DN - 1]));
  Limb dv[DN];
  Limb uv[9];
  for (int i = DN - 1; i > 0; --i) dv[i] = (d[i] << shift) | spill(d[i - 1], shift);
  dv[0] = d[0] << shift;
  uv[un] = spill(u[un - 1], shift);
  for (int i = un - 1; i > 0; --i) uv[i] = (u[i] << shift) | spill(u[i - 1], shift);
  uv[0] = u[0] << shift;

  if constexpr (DN == 1) {
    const Limb v = reciprocal_2by1(dv[0]);
    Limb rem = uv[un];
    for (int j = un - 1; j >= 0; --j) {
      const QuotRem qr = divide_2by1(rem, uv[j], dv[0], v);
      q[j] = qr.quot;
      rem = qr.rem;
    }
    r[0] = rem >> shift;
  } else {
    const Limb d1 = dv[DN - 1], d0 = dv[DN - 2];
    const Limb v = reciprocal_3by2(d1, d0);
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
        qhat = divide_3by2(u2, u1, u0, d1, d0, v, rem);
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
}

template <std::size_t N>
int used_limbs(const std::array<Limb, N>& x) {
  int n = static_cast<int>(N);
  while (n > 0 && x[n - 1] == 0) --n;
  return n;
}

// Whether the dn-limb value d (top limb non-zero) is a power of two.
template <std::size_t M>
bool is_power_of_two(const std::array<Limb, M>& d, int dn) {
  for (int i = 0; i < dn - 1; ++i)
    if (d[i] != 0) return false;
  return (d[dn - 1] & (d[dn - 1] - 1)) == 0;
}

// The quotient and remainder of an N-limb dividend and an M-limb divisor.
template <std::size_t N, std::size_t M>
void divide(const std::array<Limb, N>& u, const std::array<Limb, M>& d, std::array<Limb, N>& q,
            std::array<Limb, M>& r) {
  const int dn = used_limbs(d);
  if (dn == 0) kvq::panic("attempt to divide by zero");
  const int un = used_limbs(u);
  if (un < dn) {
    for (int i = 0; i < un; ++i) r[i] = u[i];
    return;
  }
  if (is_power_of_two(d, dn)) {
    // A power of two (2^96 among the usual divisors): shift and mask instead.
    const unsigned bit = static_cast<unsigned>(std::countr_zero(d[dn - 1]));
    const int words = dn - 1;
    for (int i = 0; i + words < un; ++i)
      q[i] = (u[i + words] >> bit) | (i + words + 1 < un ? spill_right(u[i + words + 1], bit) : 0);
    for (int i = 0; i < words; ++i) r[i] = u[i];
    r[words] = u[words] & (d[dn - 1] - 1);
    return;
  }
  switch (dn) {
    case 1: return divide_limbs<1>(u.data(), un, d.data(), q.data(), r.data());
    case 2: return divide_limbs<2>(u.data(), un, d.data(), q.data(), r.data());
    case 3: return divide_limbs<3>(u.data(), un, d.data(), q.data(), r.data());
    case 4: return divide_limbs<4>(u.data(), un, d.data(), q.data(), r.data());
  }
  if constexpr (M > 4) {
    switch (dn) {
      case 5: return divide_limbs<5>(u.data(), un, d.data(), q.data(), r.data());
      case 6: return divide_limbs<6>(u.data(), un, d.data(), q.data(), r.data());
      case 7: return divide_limbs<7>(u.data(), un, d.data(), q.data(), r.data());
      case 8: return divide_limbs<8>(u.data(), un, d.data(), q.data(), r.data());
    }
  }
}

}  // namespace

// The results are assembled from separately zeroed limb arrays: zeroing a whole
// 96- or 128-byte result at once costs a slow string instruction on x86-64.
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
