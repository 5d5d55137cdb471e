#include "kvq/uniswap_v3/full_math.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "kvq/wideint/division.hpp"
#include "kvq/wideint/long_division.hpp"

namespace kvq::uniswap_v3 {
namespace {

using wideint::U256;

// One limb set, holding one bit. Without a population-count instruction in the target,
// counting bits is a library call per limb, and every fee's division asks.
bool is_power_of_two(const U256& x) {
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
wideint::U256Quotient shift_down(const std::array<std::uint64_t, N>& product, unsigned shift) {
  const std::size_t words = shift / 64;
  const unsigned bits = shift % 64;
  wideint::U256Quotient q{U256{}, true, false};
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
std::expected<wideint::U256Quotient, MathError> divide(const std::array<std::uint64_t, N>& product,
                                                       const U256& denominator) {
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
std::expected<wideint::U256Quotient, MathError> divide_product(const U256& a, const U256& b, const U256& denominator) {
  if (b.used_limbs() <= 1) {
    if (a.fits_u128()) return divide(wideint::detail::mul_limbs<2, 1>(a.limbs.data(), b.limbs.data()), denominator);
    return divide(wideint::detail::mul_limbs<4, 1>(a.limbs.data(), b.limbs.data()), denominator);
  }
  return divide(full_mul(a, b).limbs, denominator);
}

std::expected<U256, MathError> floor_of(const std::expected<wideint::U256Quotient, MathError>& q) {
  if (!q) return std::unexpected(q.error());
  return q->quot;
}

std::expected<U256, MathError> ceil_of(const std::expected<wideint::U256Quotient, MathError>& q) {
  if (!q) return std::unexpected(q.error());
  if (!q->inexact) return q->quot;
  if (q->quot == U256::max()) return std::unexpected(MathError::overflow());
  return q->quot + 1;
}

}  // namespace

template <std::size_t N>
std::expected<U256, MathError> div_product(const std::array<std::uint64_t, N>& product, const U256& denominator) {
  return floor_of(divide(product, denominator));
}

template <std::size_t N>
std::expected<U256, MathError> div_product_rounding_up(const std::array<std::uint64_t, N>& product,
                                                       const U256& denominator) {
  return ceil_of(divide(product, denominator));
}

template std::expected<U256, MathError> div_product(const std::array<std::uint64_t, 6>&, const U256&);
template std::expected<U256, MathError> div_product_rounding_up(const std::array<std::uint64_t, 6>&, const U256&);
template std::expected<U256, MathError> div_product_rounding_up(const std::array<std::uint64_t, 7>&, const U256&);

std::expected<U256, MathError> mul_div(const U256& a, const U256& b, const U256& denominator) {
  return floor_of(divide_product(a, b, denominator));
}

U256 mul_div_q128(const U256& a, wideint::u128 b) noexcept {
  const std::array<std::uint64_t, 2> factor{static_cast<std::uint64_t>(b), static_cast<std::uint64_t>(b >> 64)};
  const auto product = wideint::detail::mul_limbs<4, 2>(a.limbs.data(), factor.data());
  return U256::from_limbs(product[2], product[3], product[4], product[5]);
}

std::expected<U256, MathError> mul_div_rounding_up(const U256& a, const U256& b, const U256& denominator) {
  return ceil_of(divide_product(a, b, denominator));
}

std::expected<U256, MathError> div_rounding_up(const U256& x, const U256& y) {
  if (y.is_zero()) return std::unexpected(MathError::division_by_zero());
  const wideint::U256DivMod qr = wideint::divmod(x, y);
  return qr.rem.is_zero() ? qr.quot : qr.quot + 1;
}

}  // namespace kvq::uniswap_v3
