#pragma once
// Quotients that must fit 128 bits, the price and amount math's common case, computed
// one hardware 128-by-64 divide per quotient limb: for a quotient of two limbs at most
// that is cheaper, in instructions and in time, than preparing a reciprocal of the
// divisor and multiplying by it. Nothing when the quotient is wider, so that the caller
// can hand the operands to a wide division.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "kvq/base/force_inline.hpp"
#include "kvq/wideint/detail/knuth_division.hpp"
#include "kvq/wideint/division_steps.hpp"
#include "kvq/wideint/int128.hpp"

namespace kvq::wideint {

struct U128Quotient {
  u128 quot;
  bool inexact;  // a remainder was left
};

namespace detail {

// (u2:u1:u0) / d for a one-limb d above u2: two hardware divides.
KVQ_FORCE_INLINE inline U128Quotient divide_3by1_hw(Limb u2, Limb u1, Limb u0, Limb d) noexcept {
  const QuotRem high = divide_2by1_hw(u2, u1, d);
  const QuotRem low = divide_2by1_hw(high.rem, u0, d);
  return {join(high.quot, low.quot), low.rem != 0};
}

// One step of Knuth's long division: the window w (DN + 1 limbs, below dv * 2^64) divided
// by the normalised DN-limb dv; the remainder replaces the window's low DN limbs.
template <std::size_t DN>
KVQ_FORCE_INLINE inline Limb quotient_limb_hw(Limb* w, const std::array<Limb, DN>& dv) noexcept {
  const Limb d1 = dv[DN - 1], d0 = dv[DN - 2];
  // The estimate from the divisor's top limb, at most two too large (the largest limb
  // when the window's top limb is the divisor's); checking it against the next limb
  // leaves it at most one too large.
  Limb qhat;
  u128 rhat;
  if (w[DN] == d1) [[unlikely]] {
    qhat = ~Limb{0};
    rhat = u128{w[DN - 1]} + d1;
  } else {
    const QuotRem qr = divide_2by1_hw(w[DN], w[DN - 1], d1);
    qhat = qr.quot;
    rhat = qr.rem;
  }
  while (hi(rhat) == 0 && u128{qhat} * d0 > ((rhat << 64) | w[DN - 2])) {
    --qhat;
    rhat += d1;
  }
  if (hi(rhat) != 0) [[unlikely]] {
    // qhat * d0 is below 2^128, rhat * 2^64 is not: the window's top three limbs less
    // qhat * (d1:d0) leave 2^64 or more, which the product of qhat and the limbs below
    // cannot take, so qhat is exact.
    sub_mul<DN>(w, dv.data(), qhat);
    return qhat;
  }
  // The window's top three limbs less qhat * (d1:d0) are rhat:w[DN - 2] less qhat * d0,
  // which the check above left non-negative: only the limbs below take products.
  u128 top = ((rhat << 64) | w[DN - 2]) - u128{qhat} * d0;
  const Limb borrow = sub_mul<DN - 2>(w, dv.data(), qhat);
  if (top < borrow) [[unlikely]] {
    --qhat;
    top += join(d1, d0) + add_back<DN - 2>(w, dv.data());
  }
  top -= borrow;
  w[DN - 2] = lo(top);
  w[DN - 1] = hi(top);
  return qhat;
}

// Limb i of x * 2^S: the limbs of x moved up by S / 64, shifted by S % 64 more bits.
template <unsigned S, std::size_t NX>
KVQ_FORCE_INLINE constexpr Limb scaled_limb(const std::array<Limb, NX>& x, std::size_t i) noexcept {
  constexpr std::size_t O = S / 64;
  constexpr unsigned R = S % 64;
  const Limb high = i >= O && i - O < NX ? x[i - O] : 0;
  if constexpr (R == 0) {
    return high;
  } else {
    const Limb low = i >= O + 1 && i - O - 1 < NX ? x[i - O - 1] : 0;
    return (high << R) | (low >> (64 - R));
  }
}

// Limb i of x * 2^(64 * O + shift), for a shift of 0..63.
template <std::size_t O, std::size_t NX>
KVQ_FORCE_INLINE inline Limb shifted_limb(const std::array<Limb, NX>& x, std::size_t i, unsigned shift) noexcept {
  const Limb high = i >= O && i - O < NX ? x[i - O] : 0;
  const Limb low = i >= O + 1 && i - O - 1 < NX ? x[i - O - 1] : 0;
  return shift_in(high, low, shift);
}

// x * 2^(64 * O + r) / d for the DN-limb d (top limb non-zero, DN >= 2), normalised by
// `shift`, and a dividend below d * 2^128 normalised by the same shift, r being what
// makes up O limbs and r bits: the dividend is formed already normalised, its DN + 2 low
// limbs, then two quotient limbs.
template <std::size_t DN, std::size_t O, std::size_t NX, std::size_t ND>
KVQ_FORCE_INLINE inline U128Quotient divide_by_limbs_hw(const std::array<Limb, NX>& x, const std::array<Limb, ND>& d,
                                                        unsigned shift, unsigned r) noexcept {
  std::array<Limb, DN> dv;
  for (std::size_t i = DN - 1; i > 0; --i) dv[i] = shift_in(d[i], d[i - 1], shift);
  dv[0] = d[0] << shift;
  Limb w[DN + 2];
  for (std::size_t i = 0; i < DN + 2; ++i) w[i] = shifted_limb<O>(x, i, r);
  // The top quotient limb is zero, and its step can be skipped, when the top DN + 1
  // limbs are below dv by their top two.
  const Limb q1 = w[DN + 1] == 0 && w[DN] < dv[DN - 1] ? 0 : quotient_limb_hw<DN>(w + 1, dv);
  const Limb q0 = quotient_limb_hw<DN>(w, dv);
  Limb rest = 0;
  for (std::size_t i = 0; i < DN; ++i) rest |= w[i];
  return {join(q1, q0), rest != 0};
}

// x * 2^S / d for the DN-limb d (top limb non-zero), or nothing when the quotient does
// not fit 128 bits. Every limb is indexed by a constant, so that the limbs can stay in
// registers.
template <unsigned S, std::size_t DN, std::size_t NX, std::size_t ND>
KVQ_FORCE_INLINE inline std::optional<U128Quotient> divide_by_used_limbs(const std::array<Limb, NX>& x,
                                                                         const std::array<Limb, ND>& d) noexcept {
  // The quotient fits 128 bits exactly when u = x * 2^S < d * 2^128: u has no limb from
  // DN + 2 on, and its limbs from 2 on are below d.
  constexpr std::size_t NU = NX + (S + 63) / 64;
  for (std::size_t i = DN + 2; i < NU; ++i)
    if (scaled_limb<S>(x, i) != 0) return std::nullopt;
  for (std::size_t i = DN; i-- > 0;) {
    const Limb limb = scaled_limb<S>(x, i + 2);
    if (limb < d[i]) break;
    if (limb > d[i] || i == 0) return std::nullopt;  // above, or equal to, d * 2^128
  }
  if constexpr (DN == 1) {
    return divide_3by1_hw(scaled_limb<S>(x, 2), scaled_limb<S>(x, 1), scaled_limb<S>(x, 0), d[0]);
  } else {
    // Normalising d shifts the dividend by S bits and d's own shift: one shift of its
    // limbs, from one limb further up once the bits make up a whole limb.
    const auto shift = static_cast<unsigned>(std::countl_zero(d[DN - 1]));
    const unsigned bits = S % 64 + shift;
    if (bits < 64) return divide_by_limbs_hw<DN, S / 64>(x, d, shift, bits);
    return divide_by_limbs_hw<DN, S / 64 + 1>(x, d, shift, bits - 64);
  }
}

}  // namespace detail

// x * 2^S / d for a non-zero d (ND <= 4, x * 2^S of ND + 2 limbs or more), or nothing
// when the quotient does not fit 128 bits. The scaling is folded into the shift that
// normalises the division.
template <unsigned S = 0, std::size_t NX, std::size_t ND>
KVQ_FORCE_INLINE inline std::optional<U128Quotient> divide_to_u128(const std::array<std::uint64_t, NX>& x,
                                                                   const std::array<std::uint64_t, ND>& d) noexcept {
  static_assert(ND >= 1 && ND <= 4 && NX + (S + 63) / 64 >= ND + 2);
  if constexpr (ND >= 4)
    if (d[3] != 0) return detail::divide_by_used_limbs<S, 4>(x, d);
  if constexpr (ND >= 3)
    if (d[2] != 0) return detail::divide_by_used_limbs<S, 3>(x, d);
  if constexpr (ND >= 2)
    if (d[1] != 0) return detail::divide_by_used_limbs<S, 2>(x, d);
  return detail::divide_by_used_limbs<S, 1>(x, d);
}

// a * b / d for a non-zero one-limb d, or nothing when the quotient does not fit 128 bits.
// A quotient of one limb, the common case of an amount times a fee, takes one divide.
KVQ_FORCE_INLINE inline std::optional<U128Quotient> mul_div_to_u128(u128 a, std::uint64_t b, std::uint64_t d) noexcept {
  if (detail::hi(a) == 0) {
    // A one-limb a, as amounts mostly are: a product of two limbs, whose quotient fits.
    const u128 product = u128{detail::lo(a)} * b;
    if (detail::hi(product) < d) {
      const detail::QuotRem qr = detail::divide_2by1_hw(detail::hi(product), detail::lo(product), d);
      return U128Quotient{qr.quot, qr.rem != 0};
    }
    return detail::divide_3by1_hw(0, detail::hi(product), detail::lo(product), d);
  }
  const u128 low = u128{detail::lo(a)} * b;
  const u128 high = u128{detail::hi(a)} * b + detail::hi(low);
  if (detail::hi(high) == 0 && detail::lo(high) < d) {
    const detail::QuotRem qr = detail::divide_2by1_hw(detail::lo(high), detail::lo(low), d);
    return U128Quotient{qr.quot, qr.rem != 0};
  }
  if (detail::hi(high) >= d) return std::nullopt;
  return detail::divide_3by1_hw(detail::hi(high), detail::lo(high), detail::lo(low), d);
}

}  // namespace kvq::wideint
