#pragma once
// The bodies of full_math.hpp's inline functions: the swap step calls them in its
// innermost loop, and compiled into it, their operands and results stay in registers
// instead of passing through memory between calls.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>

#include "kvq/base/force_inline.hpp"
#include "kvq/uniswap_v3/math/math_error.hpp"
#include "kvq/wideint/long_division.hpp"
#include "kvq/wideint/uint256.hpp"
#include "kvq/wideint/uint512.hpp"

namespace kvq::uniswap_v3::detail {

// One limb set, holding one bit. Without a population-count instruction in the target,
// counting bits is a library call per limb, and every fee's division asks.
inline bool is_power_of_two(const wideint::U256& x) {
  const int limbs = x.used_limbs();
  if (limbs == 0) return false;
  for (int i = 0; i < limbs - 1; ++i)
    if (x.limbs[static_cast<std::size_t>(i)] != 0) return false;
  const std::uint64_t top = x.limbs[static_cast<std::size_t>(limbs - 1)];
  return (top & (top - 1)) == 0;
}

// A product divided by 2^shift: its limbs shifted down, inexact when a set bit falls off.
// The fee accounting's Q128 denominators take this path instead of a long division.
template <std::size_t N>
inline wideint::U256Quotient shift_down(const std::array<std::uint64_t, N>& product, unsigned shift) {
  const std::size_t words = shift / 64;
  const unsigned bits = shift % 64;
  wideint::U256Quotient q{wideint::U256{}, true, false};
  for (std::size_t i = 0; i < std::min(words, N); ++i) q.inexact = q.inexact || product[i] != 0;
  if (bits != 0 && words < N) q.inexact = q.inexact || (product[words] & ((std::uint64_t{1} << bits) - 1)) != 0;
  for (std::size_t j = 0; j + words < N; ++j) {
    const std::size_t i = j + words;
    std::uint64_t limb = product[i] >> bits;
    if (bits != 0 && i + 1 < N) limb |= product[i + 1] << (64 - bits);
    if (j < 4) {
      q.quot.limbs[j] = limb;
    } else if (limb != 0) {
      q.fits = false;
    }
  }
  return q;
}

// The quotient of a product (as limbs) by a denominator, or the error: a zero
// denominator first, then a quotient wider than 256 bits.
template <std::size_t N>
KVQ_FORCE_INLINE inline std::expected<wideint::U256Quotient, MathError> divide(
    const std::array<std::uint64_t, N>& product, const wideint::U256& denominator) {
  if (denominator.is_zero()) return std::unexpected(MathError::division_by_zero());
  const wideint::U256Quotient q = is_power_of_two(denominator) ? shift_down(product, denominator.bit_width() - 1)
                                  : denominator.used_limbs() == 1
                                      ? wideint::divide_to_u256(product, denominator.low64())
                                      : wideint::divide_to_u256(product, denominator.limbs);
  if (!q.fits) return std::unexpected(MathError::overflow());
  return q;
}

// a * b / denominator. Fees are one-limb factors: their product is formed at five limbs,
// or at three for the amounts below 2^128 that a swap meets.
KVQ_FORCE_INLINE inline std::expected<wideint::U256Quotient, MathError> divide_product(
    const wideint::U256& a, const wideint::U256& b, const wideint::U256& denominator) {
  if (b.used_limbs() <= 1) {
    if (a.fits_u128()) return divide(wideint::detail::mul_limbs<2, 1>(a.limbs.data(), b.limbs.data()), denominator);
    return divide(wideint::detail::mul_limbs<4, 1>(a.limbs.data(), b.limbs.data()), denominator);
  }
  return divide(full_mul(a, b).limbs, denominator);
}

KVQ_FORCE_INLINE inline std::expected<wideint::U256, MathError> floor_of(
    const std::expected<wideint::U256Quotient, MathError>& q) {
  if (!q) return std::unexpected(q.error());
  return q->quot;
}

KVQ_FORCE_INLINE inline std::expected<wideint::U256, MathError> ceil_of(
    const std::expected<wideint::U256Quotient, MathError>& q) {
  if (!q) return std::unexpected(q.error());
  if (!q->inexact) return q->quot;
  if (q->quot == wideint::U256::max()) return std::unexpected(MathError::overflow());
  return q->quot + 1;
}

}  // namespace kvq::uniswap_v3::detail

namespace kvq::uniswap_v3 {

template <std::size_t N>
std::expected<wideint::U256, MathError> div_product(const std::array<std::uint64_t, N>& product,
                                                    const wideint::U256& denominator) {
  return detail::floor_of(detail::divide(product, denominator));
}

template <std::size_t N>
std::expected<wideint::U256, MathError> div_product_rounding_up(const std::array<std::uint64_t, N>& product,
                                                                const wideint::U256& denominator) {
  return detail::ceil_of(detail::divide(product, denominator));
}

inline std::expected<wideint::U256, MathError> mul_div(const wideint::U256& a, const wideint::U256& b,
                                                       const wideint::U256& denominator) {
  return detail::floor_of(detail::divide_product(a, b, denominator));
}

inline std::expected<wideint::U256, MathError> mul_div_rounding_up(const wideint::U256& a, const wideint::U256& b,
                                                                   const wideint::U256& denominator) {
  return detail::ceil_of(detail::divide_product(a, b, denominator));
}

}  // namespace kvq::uniswap_v3
