#pragma once
// The bodies of sqrt_price_math.hpp's inline functions, the amount and price math of a
// swap step: compiled into the step, their operands and results stay in registers
// instead of passing through memory between calls.
#include <algorithm>
#include <cstddef>
#include <expected>
#include <optional>
#include <tuple>

#include "kvq/base/force_inline.hpp"
#include "kvq/uniswap_v3/math/detail/amount0_bound.hpp"
#include "kvq/uniswap_v3/math/detail/narrow_step_math.hpp"
#include "kvq/uniswap_v3/math/detail/narrowing.hpp"
#include "kvq/uniswap_v3/math/detail/wide_operands.hpp"
#include "kvq/uniswap_v3/math/full_math.hpp"
#include "kvq/uniswap_v3/math/math_error.hpp"
#include "kvq/wideint/division.hpp"
#include "kvq/wideint/long_division.hpp"

namespace kvq::uniswap_v3::detail {

// The price is checked before the liquidity.
inline std::optional<MathError> missing_price_or_liquidity(const wideint::U160& sqrt_px96, wideint::u128 liquidity) {
  if (sqrt_px96.is_zero()) return MathError::custom(condition::PRICE_POSITIVE);
  if (liquidity == 0) return MathError::custom(condition::LIQUIDITY_POSITIVE);
  return std::nullopt;
}

// b - a for prices a <= b, as the P limbs b fits (2 or 3).
template <std::size_t P>
inline Limbs<P> price_difference(const wideint::U160& a, const wideint::U160& b) {
  const auto& x = b.value().limbs;
  const auto& y = a.value().limbs;
  Limbs<P> r;
  unsigned char borrow = 0;
  for (std::size_t i = 0; i < P; ++i) borrow = wideint::detail::sub_borrow(borrow, x[i], y[i], r[i]);
  return r;
}

// Token0 between the prices a <= b as one fraction: (liquidity << 96) * (b - a) / (b * a).
// The on-chain form divides by b, then by a, each rounded the same way; two divisions
// rounded alike equal one by the product b * a, and the first quotient never exceeds
// liquidity << 96 (as b - a <= b), so neither step can overflow: one division gives the
// same result at half the cost. The quotient stays below 2^224.
// Formed at the width of the prices: P limbs each (3, or 2 for prices below 2^128).
template <std::size_t P>
struct Amount0Fraction {
  Limbs<P + 4> numerator;
  Limbs<2 * P> denominator;
};

template <std::size_t P>
inline Amount0Fraction<P> amount0_fraction(const wideint::U160& a, const wideint::U160& b, wideint::u128 liquidity) {
  return {times_q96(wideint::detail::mul_limbs<2, P>(limbs_of(liquidity).data(), price_difference<P>(a, b).data())),
          wideint::detail::mul_limbs<P, P>(a.value().limbs.data(), b.value().limbs.data())};
}

// f(amount0_fraction(a, b, liquidity)) at the narrowest width the larger price b allows.
template <typename F>
inline auto with_amount0_fraction(const wideint::U160& a, const wideint::U160& b, wideint::u128 liquidity, F f) {
  if (b.value().limbs[2] == 0) return f(amount0_fraction<2>(a, b, liquidity));
  return f(amount0_fraction<3>(a, b, liquidity));
}

// A limb array's value as a double, within a relative 2^-50 (each conversion and sum
// rounds once).
template <std::size_t N>
inline double to_double(const Limbs<N>& x) {
  double value = 0;
  for (std::size_t i = N; i-- > 0;) value = value * 0x1p64 + static_cast<double>(x[i]);
  return value;
}

// amount0_clearly_within for prices of any width.
inline std::optional<bool> amount0_clearly_within(const wideint::U160& a, const wideint::U160& b,
                                                  wideint::u128 liquidity, const wideint::U256& limit) {
  return amount0_clearly_within(to_double(limbs_of(liquidity)), to_double(price_difference<3>(a, b)),
                                to_double(limbs_of(a)), to_double(limbs_of(b)), to_double(limit.limbs));
}

inline std::expected<wideint::U160, MathError> narrowed(const std::expected<wideint::U256, MathError>& price) {
  if (!price) return std::unexpected(price.error());
  return narrow_to_u160(*price);
}

// get_amount0_delta for non-zero prices, which cannot fail.
inline wideint::U256 amount0_between(const wideint::U160& x, const wideint::U160& y, wideint::u128 liquidity,
                                     bool round_up) {
  const auto [a, b] = std::minmax(x, y);
  return with_amount0_fraction(a, b, liquidity, [&](const auto& f) {
    return rounded(wideint::divide_to_u256(f.numerator, f.denominator), round_up);
  });
}

// get_amount1_delta, which cannot fail.
KVQ_FORCE_INLINE inline wideint::U256 amount1_between(const wideint::U160& x, const wideint::U160& y,
                                                      wideint::u128 liquidity, bool round_up) {
  const auto [a, b] = std::minmax(x, y);
  if (b.value().limbs[2] == 0)
    return amount1_narrow(mul_128(liquidity, b.value().low128() - a.value().low128()), round_up);
  // liquidity * (b - a) / 2^96: the product has at most 288 bits, so the quotient fits
  // and the division is a shift.
  const auto product =
      wideint::detail::mul_limbs<2, 3>(limbs_of(liquidity).data(), detail::price_difference<3>(a, b).data());
  // Double-limb shifts, as in times_q96.
  const auto limb_above_96 = [&](std::size_t i) {
    return static_cast<std::uint64_t>(((static_cast<wideint::u128>(product[i + 1]) << 64) | product[i]) >> 32);
  };
  const wideint::U256 amount =
      wideint::U256::from_limbs(limb_above_96(1), limb_above_96(2), limb_above_96(3), product[4] >> 32);
  const bool inexact = product[0] != 0 || (product[1] & 0xFFFFFFFFULL) != 0;
  return round_up && inexact ? amount + 1 : amount;
}

}  // namespace kvq::uniswap_v3::detail

namespace kvq::uniswap_v3 {

inline std::expected<wideint::U256, MathError> get_amount0_delta(const wideint::U160& sqrt_ratio_ax96,
                                                                 const wideint::U160& sqrt_ratio_bx96,
                                                                 wideint::u128 liquidity, bool round_up) {
  if (std::min(sqrt_ratio_ax96, sqrt_ratio_bx96).is_zero())
    return std::unexpected(MathError::custom(condition::SQRT_RATIO_A_POSITIVE));
  return detail::amount0_between(sqrt_ratio_ax96, sqrt_ratio_bx96, liquidity, round_up);
}

inline bool detail::amount0_delta_within(const wideint::U160& sqrt_ratio_ax96, const wideint::U160& sqrt_ratio_bx96,
                                         wideint::u128 liquidity, bool round_up, const wideint::U256& limit) {
  const auto [a, b] = std::minmax(sqrt_ratio_ax96, sqrt_ratio_bx96);
  if (const std::optional<bool> clear = detail::amount0_clearly_within(a, b, liquidity, limit)) return *clear;
  return detail::with_amount0_fraction(a, b, liquidity, [&](const auto& f) {
    // ceil(n / d) <= limit exactly when n <= limit * d, and floor(n / d) <= limit exactly
    // when n < (limit + 1) * d, which stays below 2^576.
    constexpr std::size_t DN = std::tuple_size_v<decltype(f.denominator)>;
    constexpr std::size_t NN = std::tuple_size_v<decltype(f.numerator)>;
    auto bound = wideint::detail::mul_used_limbs<4, DN>(limit.limbs.data(), f.denominator.data());
    if (!round_up) {
      unsigned char carry = 0;
      for (std::size_t i = 0; i < DN; ++i)
        carry = wideint::detail::add_carry(carry, bound[i], f.denominator[i], bound[i]);
      for (std::size_t i = DN; i < bound.size(); ++i) carry = wideint::detail::add_carry(carry, bound[i], 0, bound[i]);
    }
    for (std::size_t i = NN; i < bound.size(); ++i)
      if (bound[i] != 0) return true;
    for (std::size_t i = NN; i-- > 0;)
      if (f.numerator[i] != bound[i]) return f.numerator[i] < bound[i];
    return round_up;  // equal: n <= bound but not n < bound
  });
}

inline std::expected<wideint::U256, MathError> get_amount1_delta(const wideint::U160& sqrt_ratio_ax96,
                                                                 const wideint::U160& sqrt_ratio_bx96,
                                                                 wideint::u128 liquidity, bool round_up) {
  return detail::amount1_between(sqrt_ratio_ax96, sqrt_ratio_bx96, liquidity, round_up);
}

inline std::expected<wideint::U160, MathError> get_next_sqrt_price_from_amount0_rounding_up(
    const wideint::U160& sqrt_px96, wideint::u128 liquidity, const wideint::U256& amount, bool add) {
  if (amount.is_zero()) return sqrt_px96;
  const wideint::U256 numerator1 = wideint::U256::from_u128(liquidity) << 96;
  // amount * sqrt_px96 wraps exactly when its high half is not zero.
  const auto wide_product =
      wideint::detail::mul_used_limbs<4, 3>(amount.limbs.data(), detail::limbs_of(sqrt_px96).data());
  const bool product_fits = (wide_product[4] | wide_product[5] | wide_product[6]) == 0;
  const wideint::U256 product =
      wideint::U256::from_limbs(wide_product[0], wide_product[1], wide_product[2], wide_product[3]);
  // numerator1 * sqrt_px96 / denominator, rounded up, with the product formed as
  // liquidity * sqrt_px96 * 2^96 at the price's width (two limbs below 2^128).
  const auto scaled_price_over = [&](const wideint::U256& denominator) {
    const auto over = [&]<std::size_t P>() {
      return div_product_rounding_up(detail::times_q96(wideint::detail::mul_limbs<2, P>(
                                         detail::limbs_of(liquidity).data(), sqrt_px96.value().limbs.data())),
                                     denominator);
    };
    return detail::narrowed(sqrt_px96.value().limbs[2] == 0 ? over.template operator()<2>()
                                                            : over.template operator()<3>());
  };

  if (add) {
    if (product_fits) {
      const auto [denominator, wrapped] = wideint::overflowing_add(numerator1, product);
      if (!wrapped) return scaled_price_over(denominator);
    }
    const auto [t, overflow] = wideint::overflowing_add(numerator1 / sqrt_px96.value(), amount);
    if (overflow) return std::unexpected(MathError::overflow());
    return detail::narrowed(div_rounding_up(numerator1, t));
  }

  if (!product_fits || numerator1 <= product)
    return std::unexpected(MathError::custom(condition::PRODUCT_FITS_BELOW_NUMERATOR));
  return scaled_price_over(numerator1 - product);
}

inline std::expected<wideint::U160, MathError> get_next_sqrt_price_from_amount1_rounding_down(
    const wideint::U160& sqrt_px96, wideint::u128 liquidity, const wideint::U256& amount, bool add) {
  const wideint::U256 l = wideint::U256::from_u128(liquidity);
  const detail::Limbs<6> scaled_amount = detail::times_q96(amount.limbs);  // amount * Q96
  if (add) {
    const auto quotient = div_product(scaled_amount, l);
    if (!quotient) return std::unexpected(quotient.error());
    const auto [sum, wrapped] = wideint::overflowing_add(sqrt_px96, *quotient);
    const auto price = wideint::U160::try_from(sum);
    if (wrapped || !price) return std::unexpected(MathError::overflow());
    return *price;
  }
  const auto quotient = div_product_rounding_up(scaled_amount, l);
  if (!quotient) return std::unexpected(quotient.error());
  if (sqrt_px96.value() <= *quotient) return std::unexpected(MathError::custom(condition::PRICE_ABOVE_QUOTIENT));
  return detail::narrow_to_u160(sqrt_px96.value() - *quotient);
}

inline std::expected<wideint::U160, MathError> get_next_sqrt_price_from_input(const wideint::U160& sqrt_px96,
                                                                              wideint::u128 liquidity,
                                                                              const wideint::U256& amount_in,
                                                                              bool zero_for_one) {
  if (const auto failed = detail::missing_price_or_liquidity(sqrt_px96, liquidity)) return std::unexpected(*failed);
  return zero_for_one ? get_next_sqrt_price_from_amount0_rounding_up(sqrt_px96, liquidity, amount_in, true)
                      : get_next_sqrt_price_from_amount1_rounding_down(sqrt_px96, liquidity, amount_in, true);
}

inline std::expected<wideint::U160, MathError> get_next_sqrt_price_from_output(const wideint::U160& sqrt_px96,
                                                                               wideint::u128 liquidity,
                                                                               const wideint::U256& amount_out,
                                                                               bool zero_for_one) {
  if (const auto failed = detail::missing_price_or_liquidity(sqrt_px96, liquidity)) return std::unexpected(*failed);
  return zero_for_one ? get_next_sqrt_price_from_amount1_rounding_down(sqrt_px96, liquidity, amount_out, false)
                      : get_next_sqrt_price_from_amount0_rounding_up(sqrt_px96, liquidity, amount_out, false);
}

}  // namespace kvq::uniswap_v3
