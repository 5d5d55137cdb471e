#pragma once
// Long division over 64-bit limbs (Knuth's algorithm D), inline and sized at compile
// time: each quotient limb from one step of division_steps.hpp, with a reciprocal of the
// divisor's top limb (one-limb divisors) or top two limbs computed once per division.
// The callers know their operands' widths (a product of a price and a liquidity, say),
// so the normalisation and the dispatch on the divisor's width compile to straight-line
// code for just the widths that can occur.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "kvq/base/force_inline.hpp"
#include "kvq/wideint/division_steps.hpp"

namespace kvq::wideint::detail {

// The bits that a left shift by `shift` (0..63) moves out of `x`, without a 64-bit shift.
constexpr Limb spill(Limb x, unsigned shift) noexcept { return (x >> 1) >> (63 - shift); }
// The bits that a right shift by `shift` (0..63) moves out of `x`, placed at the top.
constexpr Limb spill_right(Limb x, unsigned shift) noexcept { return (x << 1) << (63 - shift); }

// A non-zero one-limb divisor, normalised (top bit set), with its reciprocal: built once
// for a divisor that divides many times, at compile time for a constant one.
struct LimbDivisor {
  Limb normalised;
  unsigned shift;
  Limb reciprocal;

  constexpr explicit LimbDivisor(Limb d) noexcept
      : normalised(d << std::countl_zero(d)),
        shift(static_cast<unsigned>(std::countl_zero(d))),
        reciprocal(reciprocal_2by1(d << std::countl_zero(d))) {}
};

// Divides the un-limb u by the one-limb divisor d: writes un quotient limbs to q and
// returns the remainder. A multiplication per limb with the divisor's reciprocal; inline,
// since fees and other one-limb divisors are the commonest.
inline Limb divide_by_limb(const Limb* u, int un, const LimbDivisor& d, Limb* q) noexcept {
  const unsigned shift = d.shift;
  // The dividend shifted like the divisor, a limb at a time from the top.
  Limb rem = un > 0 ? spill(u[un - 1], shift) : 0;
  for (int j = un - 1; j >= 0; --j) {
    const Limb limb = (u[j] << shift) | (j > 0 ? spill(u[j - 1], shift) : 0);
    const QuotRem qr = divide_2by1(rem, limb, d.normalised, d.reciprocal);
    q[j] = qr.quot;
    rem = qr.rem;
  }
  return rem >> shift;
}

// The same for a non-zero d used once: one hardware divide for its reciprocal.
inline Limb divide_by_limb(const Limb* u, int un, Limb d, Limb* q) noexcept {
  return divide_by_limb(u, un, LimbDivisor(d), q);
}

// u[0..N) -= q * d[0..N); returns the limb borrowed out of the top. Unrolled for the
// divisor's width, so that a short division keeps its limbs in registers.
template <int N>
KVQ_FORCE_INLINE inline Limb sub_mul(Limb* u, const Limb* d, Limb q) noexcept {
  Limb borrow = 0;
#pragma GCC unroll 8
  for (int i = 0; i < N; ++i) {
    const u128 p = u128{d[i]} * q + borrow;
    const Limb t = u[i];
    u[i] = t - lo(p);
    borrow = hi(p) + (t < lo(p));
  }
  return borrow;
}

// u[0..N) += d[0..N); returns the carry out of the top.
template <int N>
KVQ_FORCE_INLINE inline Limb add_back(Limb* u, const Limb* d) noexcept {
  Limb carry = 0;
#pragma GCC unroll 8
  for (int i = 0; i < N; ++i) {
    const u128 s = u128{u[i]} + d[i] + carry;
    u[i] = lo(s);
    carry = hi(s);
  }
  return carry;
}

// One quotient limb: divides the DN + 1-limb window (below dv * 2^64; u2:u1 its top two
// limbs) by the normalised DN-limb dv, with v = reciprocal_3by2 of dv's top two limbs.
// The remainder replaces the window's low DN limbs and its top limb becomes zero; u2:u1
// become the remainder's top two limbs, the next window's. They stay in registers, since
// reading them back as one wide load would stall on the stores.
template <int DN>
inline Limb quotient_limb(Limb* window, Limb& u2, Limb& u1, const Limb* dv, Limb v) noexcept {
  const Limb d1 = dv[DN - 1], d0 = dv[DN - 2];
  if (u2 == d1 && u1 == d0) [[unlikely]] {
    // The top limbs equal the divisor's: the quotient limb is exactly 2^64 - 1.
    const Limb qhat = ~Limb{0};
    window[DN] -= sub_mul<DN>(window, dv, qhat);
    u2 = window[DN - 1];
    u1 = window[DN - 2];
    return qhat;
  }
  u128 rem;
  Limb qhat = divide_3by2(u2, u1, window[DN - 2], d1, d0, v, rem);
  Limb r1 = hi(rem), r0 = lo(rem);
  if constexpr (DN > 2) {
    const Limb borrow = sub_mul<DN - 2>(window, dv, qhat);
    const Limb b1 = r0 < borrow;
    r0 -= borrow;
    const bool negative = r1 < b1;
    r1 -= b1;
    window[DN - 2] = r0;
    window[DN - 1] = r1;
    if (negative) [[unlikely]] {
      --qhat;
      add_back<DN>(window, dv);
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
  return qhat;
}

// Divides the dividend u, NU limbs of which the top un - 1 is the highest non-zero one,
// by the DN-limb divisor d (top limb non-zero, 2 <= DN <= un <= NU <= 8). The dividend
// is normalised at its full width, in straight-line code, and the division starts at
// its highest non-zero limb.
template <int DN, int NU>
inline void divide_by_limbs(const Limb* u, int un, const Limb* d, Limb* q, Limb* r) noexcept {
  const unsigned shift = static_cast<unsigned>(std::countl_zero(d[DN - 1]));
  Limb dv[static_cast<std::size_t>(DN)];
  Limb uv[static_cast<std::size_t>(NU) + 1];
  for (int i = DN - 1; i > 0; --i) dv[i] = (d[i] << shift) | spill(d[i - 1], shift);
  dv[0] = d[0] << shift;
  uv[NU] = spill(u[NU - 1], shift);
  for (int i = NU - 1; i > 0; --i) uv[i] = (u[i] << shift) | spill(u[i - 1], shift);
  uv[0] = u[0] << shift;

  const Limb d1 = dv[DN - 1], d0 = dv[DN - 2];
  const Limb v = reciprocal_3by2(d1, d0);
  Limb u2 = uv[un], u1 = uv[un - 1];
  int top = un - DN;
  if (u2 == 0 && (u1 < d1 || (u1 == d1 && uv[un - 2] < d0))) {
    // The leading quotient limb is zero: start one limb lower.
    q[top--] = 0;
    u2 = u1;
    u1 = uv[un - 2];
  }
  for (int j = top; j >= 0; --j) q[j] = quotient_limb<DN>(uv + j, u2, u1, dv, v);
  for (int i = 0; i < DN; ++i) r[i] = (uv[i] >> shift) | spill_right(uv[i + 1], shift);
}

// The top limb of (hi:lo) shifted left by `shift` (0..63): one double-limb shift
// instruction, where the shift split into two single-limb ones takes four, and a
// 128-bit shift tests for shifts of 64 and more.
constexpr Limb shift_in(Limb hi, Limb lo, unsigned shift) noexcept {
#if defined(__x86_64__) && !defined(KVQ_PORTABLE_ONLY)
  if !consteval {
    // A low limb known to be zero, as a scaled dividend's lowest limbs are, shifts nothing
    // in: the compiler folds a plain shift, but not the instruction.
    if (__builtin_constant_p(lo) && lo == 0) return hi << shift;
    asm("shldq %%cl, %1, %0" : "+r"(hi) : "r"(lo), "c"(static_cast<unsigned char>(shift)) : "cc");
    return hi;
  }
#endif
  return static_cast<Limb>((join(hi, lo) << (shift & 63)) >> 64);
}

// Calls f.template operator()<I>() for I = First, First - 1, ..., 0: loops over limbs
// written this way index their arrays by constants, so that the arrays live in
// registers rather than on the stack.
template <int First, typename F>
KVQ_FORCE_INLINE constexpr void for_each_down(F&& f) noexcept {
  if constexpr (First >= 0) {
    f.template operator()<First>();
    for_each_down<First - 1>(f);
  }
}

// Divides u, DN + QN limbs whose top DN limbs are below d, by the DN-limb d (top limb
// non-zero, DN >= 2), so that the quotient has QN limbs: returns them, and sets `inexact`
// when a remainder is left. Every width is fixed and every limb indexed by a constant,
// so the limbs stay in registers: the quotients of the price and amount math mostly fit
// one or two limbs, and the general division's dynamic widths cost them more than the
// steps do. Never inlined, so that callers compiled as one function stay small; a
// quotient of up to two limbs comes back in registers.
template <int DN, int QN>
[[gnu::noinline]] std::array<Limb, static_cast<std::size_t>(QN)> divide_short(const Limb* u, const Limb* d,
                                                                              bool& inexact) noexcept {
  static_assert(DN >= 2 && QN >= 1);
  constexpr std::size_t UN = static_cast<std::size_t>(DN + QN);
  const unsigned shift = static_cast<unsigned>(std::countl_zero(d[DN - 1]));
  std::array<Limb, static_cast<std::size_t>(DN)> dv;
  std::array<Limb, UN> uv;
  for_each_down<DN - 1>([&]<int I>() { dv[I] = I > 0 ? shift_in(d[I], d[I > 0 ? I - 1 : 0], shift) : d[0] << shift; });
  // The limb that normalising moves out of the top is zero, as the top DN limbs are below d.
  for_each_down<DN + QN - 1>(
      [&]<int I>() { uv[I] = I > 0 ? shift_in(u[I], u[I > 0 ? I - 1 : 0], shift) : u[0] << shift; });

  const Limb d1 = dv[DN - 1], d0 = dv[DN - 2];
  const Limb v = reciprocal_3by2(d1, d0);
  // The window's top two limbs, the remainder's so far.
  Limb u2 = uv[UN - 1], u1 = uv[UN - 2];
  std::array<Limb, static_cast<std::size_t>(QN)> q;
  for_each_down<QN - 1>([&]<int J>() {
    // Divides the window uv[J, J + DN] (its top two limbs u2:u1) by dv; the remainder
    // goes to uv[J, J + DN) and its top two limbs to u2:u1.
    Limb qhat;
    if (u2 == d1 && u1 == d0) [[unlikely]] {
      // The quotient limb is exactly 2^64 - 1: the window less dv * (2^64 - 1), which
      // is the window plus dv less dv << 64.
      qhat = ~Limb{0};
      std::array<Limb, static_cast<std::size_t>(DN) + 1> w;
      for_each_down<DN - 2>([&]<int I>() { w[I] = uv[J + I]; });
      w[DN - 1] = u1;
      w[DN] = u2;
      __int128 carry = 0;  // -1, 0 or 1
      for_each_down<DN>([&]<int K>() {
        constexpr int I = DN - K;  // upwards
        const __int128 s = __int128{w[I]} + (I < DN ? dv[static_cast<std::size_t>(I < DN ? I : 0)] : 0) -
                           (I > 0 ? dv[static_cast<std::size_t>(I > 0 ? I - 1 : 0)] : 0) + carry;
        w[I] = static_cast<Limb>(s);
        carry = s >> 64;
      });
      for_each_down<DN - 1>([&]<int I>() { uv[J + I] = w[I]; });
      u2 = w[DN - 1];
      u1 = w[DN - 2];
    } else {
      u128 rem;
      qhat = divide_3by2(u2, u1, uv[J + DN - 2], d1, d0, v, rem);
      Limb r1 = hi(rem), r0 = lo(rem);
      if constexpr (DN > 2) {
        // The divisor's limbs below its top two, times qhat, off the window's low limbs.
        Limb borrow = 0;
        for_each_down<DN - 3>([&]<int K>() {
          constexpr int I = DN - 3 - K;  // upwards
          const u128 p = u128{dv[I]} * qhat + borrow;
          const Limb t = uv[J + I];
          uv[J + I] = t - lo(p);
          borrow = hi(p) + (t < lo(p));
        });
        const Limb b1 = r0 < borrow;
        r0 -= borrow;
        const bool negative = r1 < b1;
        r1 -= b1;
        if (negative) [[unlikely]] {
          --qhat;
          Limb carry = 0;
          for_each_down<DN - 1>([&]<int K>() {
            constexpr int I = DN - 1 - K;  // upwards
            Limb& limb = I < DN - 2 ? uv[J + I] : I == DN - 2 ? r0 : r1;
            const u128 s = u128{limb} + dv[I] + carry;
            limb = lo(s);
            carry = hi(s);
          });
        }
      }
      uv[J + DN - 2] = r0;
      uv[J + DN - 1] = r1;
      u2 = r1;
      u1 = r0;
    }
    q[J] = qhat;
  });
  Limb rest = 0;
  for_each_down<DN - 1>([&]<int I>() { rest |= uv[I]; });
  inexact = rest != 0;
  return q;
}

// Divides u (NU limbs, the highest non-zero one at un - 1) by d (dn limbs, top limb
// non-zero, 1 <= dn <= MaxDN <= 8): writes max(un - dn + 1, 0) quotient limbs to q and dn
// remainder limbs to r. Divisor widths above MaxDN are not compiled in.
template <int NU, int MaxDN>
inline void divide_limbs(const Limb* u, int un, const Limb* d, int dn, Limb* q, Limb* r) noexcept {
  if (un < dn) {
    for (int i = 0; i < dn; ++i) r[i] = i < un ? u[i] : 0;
    return;
  }
  if (dn == 1) {
    r[0] = divide_by_limb(u, un, d[0], q);
    return;
  }
  const auto by = [&]<int DN>() {
    if constexpr (DN <= MaxDN && DN <= NU) divide_by_limbs<DN, NU>(u, un, d, q, r);
  };
  switch (dn) {
    case 2: return by.template operator()<2>();
    case 3: return by.template operator()<3>();
    case 4: return by.template operator()<4>();
    case 5: return by.template operator()<5>();
    case 6: return by.template operator()<6>();
    case 7: return by.template operator()<7>();
    default: return by.template operator()<8>();
  }
}

}  // namespace kvq::wideint::detail
