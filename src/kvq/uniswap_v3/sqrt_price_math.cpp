#include "kvq/uniswap_v3/sqrt_price_math.hpp"

#include <algorithm>
#include <optional>

#include "kvq/uniswap_v3/detail/amount0_bound.hpp"
#include "kvq/uniswap_v3/detail/narrowing.hpp"
#include "kvq/uniswap_v3/detail/wide_operands.hpp"
#include "kvq/uniswap_v3/full_math.hpp"
#include "kvq/wideint/division.hpp"
#include "kvq/wideint/long_division.hpp"

namespace kvq::uniswap_v3 {
namespace {

using wideint::i128;
using wideint::I256;
using wideint::u128;
using wideint::U160;
using wideint::U256;

using UnsignedDelta = std::expected<U256, MathError> (*)(const U160&, const U160&, u128, bool);

std::expected<I256, Error> signed_delta(UnsignedDelta delta, const U160& a, const U160& b, i128 liquidity) {
  if (liquidity < 0) {
    const u128 magnitude = u128{0} - static_cast<u128>(liquidity);
    const auto amount = delta(a, b, magnitude, false);
    if (!amount) return std::unexpected(amount.error());
    return -I256::from_bits(*amount);
  }
  const auto amount = delta(a, b, static_cast<u128>(liquidity), true);
  if (!amount) return std::unexpected(amount.error());
  return I256::from_bits(*amount);
}

// The price is checked before the liquidity.
std::optional<MathError> missing_price_or_liquidity(const U160& sqrt_px96, u128 liquidity) {
  if (sqrt_px96.is_zero()) return MathError::custom(condition::PRICE_POSITIVE);
  if (liquidity == 0) return MathError::custom(condition::LIQUIDITY_POSITIVE);
  return std::nullopt;
}

// b - a for prices a <= b, as the P limbs b fits (2 or 3).
template <std::size_t P>
detail::Limbs<P> price_difference(const U160& a, const U160& b) {
  const auto& x = b.value().limbs;
  const auto& y = a.value().limbs;
  detail::Limbs<P> r;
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
  detail::Limbs<P + 4> numerator;
  detail::Limbs<2 * P> denominator;
};

template <std::size_t P>
Amount0Fraction<P> amount0_fraction(const U160& a, const U160& b, u128 liquidity) {
  return {detail::times_q96(
              wideint::detail::mul_limbs<2, P>(detail::limbs_of(liquidity).data(), price_difference<P>(a, b).data())),
          wideint::detail::mul_limbs<P, P>(a.value().limbs.data(), b.value().limbs.data())};
}

// f(amount0_fraction(a, b, liquidity)) at the narrowest width the larger price b allows.
template <typename F>
auto with_amount0_fraction(const U160& a, const U160& b, u128 liquidity, F f) {
  if (b.value().limbs[2] == 0) return f(amount0_fraction<2>(a, b, liquidity));
  return f(amount0_fraction<3>(a, b, liquidity));
}

// A limb array's value as a double, within a relative 2^-50 (each conversion and sum
// rounds once).
template <std::size_t N>
double to_double(const detail::Limbs<N>& x) {
  double value = 0;
  for (std::size_t i = N; i-- > 0;) value = value * 0x1p64 + static_cast<double>(x[i]);
  return value;
}

// Whether the token0 amount between the prices a <= b (non-zero) stays within `limit`,
// when a double-precision estimate settles it: the estimate lies within a relative
// 2^-45 of the exact fraction, rounding moves the amount by less than 1, and the bounds
// leave a margin of 2^-40 and 2 on top. Nothing when the two lie too close to tell.
std::optional<bool> amount0_clearly_within(const U160& a, const U160& b, u128 liquidity, const U256& limit) {
  const double amount = to_double(detail::limbs_of(liquidity)) * to_double(price_difference<3>(a, b)) * 0x1p96 /
                        (to_double(detail::limbs_of(a)) * to_double(detail::limbs_of(b)));
  const double bound = to_double(limit.limbs);
  if (amount < bound * (1 - 0x1p-40) - 2) return true;
  if (amount > bound * (1 + 0x1p-40) + 2) return false;
  return std::nullopt;
}

std::expected<U160, MathError> narrowed(const std::expected<U256, MathError>& price) {
  if (!price) return std::unexpected(price.error());
  return detail::narrow_to_u160(*price);
}

}  // namespace

std::expected<U256, MathError> get_amount0_delta(const U160& sqrt_ratio_ax96, const U160& sqrt_ratio_bx96,
                                                 u128 liquidity, bool round_up) {
  const auto [a, b] = std::minmax(sqrt_ratio_ax96, sqrt_ratio_bx96);
  if (a.is_zero()) return std::unexpected(MathError::custom(condition::SQRT_RATIO_A_POSITIVE));
  const wideint::U256Quotient q = with_amount0_fraction(
      a, b, liquidity, [](const auto& f) { return wideint::divide_to_u256(f.numerator, f.denominator); });
  return round_up && q.inexact ? q.quot + 1 : q.quot;
}

bool detail::amount0_delta_within(const U160& sqrt_ratio_ax96, const U160& sqrt_ratio_bx96, u128 liquidity,
                                  bool round_up, const U256& limit) {
  const auto [a, b] = std::minmax(sqrt_ratio_ax96, sqrt_ratio_bx96);
  if (const std::optional<bool> clear = amount0_clearly_within(a, b, liquidity, limit)) return *clear;
  return with_amount0_fraction(a, b, liquidity, [&](const auto& f) {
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

std::expected<U256, MathError> get_amount1_delta(const U160& sqrt_ratio_ax96, const U160& sqrt_ratio_bx96,
                                                 u128 liquidity, bool round_up) {
  const auto [a, b] = std::minmax(sqrt_ratio_ax96, sqrt_ratio_bx96);
  // liquidity * (b - a) / 2^96: the product has at most 288 bits, so the quotient fits
  // and the division is a shift.
  const auto product =
      wideint::detail::mul_limbs<2, 3>(detail::limbs_of(liquidity).data(), price_difference<3>(a, b).data());
  // Double-limb shifts, as in times_q96.
  const auto limb_above_96 = [&](std::size_t i) {
    return static_cast<std::uint64_t>(((static_cast<u128>(product[i + 1]) << 64) | product[i]) >> 32);
  };
  const U256 amount = U256::from_limbs(limb_above_96(1), limb_above_96(2), limb_above_96(3), product[4] >> 32);
  const bool inexact = product[0] != 0 || (product[1] & 0xFFFFFFFFULL) != 0;
  return round_up && inexact ? amount + 1 : amount;
}

std::expected<I256, Error> get_amount0_delta_signed(const U160& sqrt_ratio_ax96, const U160& sqrt_ratio_bx96,
                                                    i128 liquidity) {
  return signed_delta(get_amount0_delta, sqrt_ratio_ax96, sqrt_ratio_bx96, liquidity);
}

std::expected<I256, Error> get_amount1_delta_signed(const U160& sqrt_ratio_ax96, const U160& sqrt_ratio_bx96,
                                                    i128 liquidity) {
  return signed_delta(get_amount1_delta, sqrt_ratio_ax96, sqrt_ratio_bx96, liquidity);
}

std::expected<U160, MathError> get_next_sqrt_price_from_amount0_rounding_up(const U160& sqrt_px96, u128 liquidity,
                                                                            const U256& amount, bool add) {
  if (amount.is_zero()) return sqrt_px96;
  const U256 numerator1 = U256::from_u128(liquidity) << 96;
  // amount * sqrt_px96 wraps exactly when its high half is not zero.
  const auto wide_product =
      wideint::detail::mul_used_limbs<4, 3>(amount.limbs.data(), detail::limbs_of(sqrt_px96).data());
  const bool product_fits = (wide_product[4] | wide_product[5] | wide_product[6]) == 0;
  const U256 product = U256::from_limbs(wide_product[0], wide_product[1], wide_product[2], wide_product[3]);
  // numerator1 * sqrt_px96 / denominator, rounded up, with the product formed as
  // liquidity * sqrt_px96 * 2^96 at the price's width (two limbs below 2^128).
  const auto scaled_price_over = [&](const U256& denominator) {
    const auto over = [&]<std::size_t P>() {
      return div_product_rounding_up(detail::times_q96(wideint::detail::mul_limbs<2, P>(
                                         detail::limbs_of(liquidity).data(), sqrt_px96.value().limbs.data())),
                                     denominator);
    };
    return narrowed(sqrt_px96.value().limbs[2] == 0 ? over.template operator()<2>() : over.template operator()<3>());
  };

  if (add) {
    if (product_fits) {
      const auto [denominator, wrapped] = wideint::overflowing_add(numerator1, product);
      if (!wrapped) return scaled_price_over(denominator);
    }
    const auto [t, overflow] = wideint::overflowing_add(numerator1 / sqrt_px96.value(), amount);
    if (overflow) return std::unexpected(MathError::overflow());
    return narrowed(div_rounding_up(numerator1, t));
  }

  if (!product_fits || numerator1 <= product)
    return std::unexpected(MathError::custom(condition::PRODUCT_FITS_BELOW_NUMERATOR));
  return scaled_price_over(numerator1 - product);
}

std::expected<U160, MathError> get_next_sqrt_price_from_amount1_rounding_down(const U160& sqrt_px96, u128 liquidity,
                                                                              const U256& amount, bool add) {
  const U256 l = U256::from_u128(liquidity);
  const detail::Limbs<6> scaled_amount = detail::times_q96(amount.limbs);  // amount * Q96
  if (add) {
    const auto quotient = div_product(scaled_amount, l);
    if (!quotient) return std::unexpected(quotient.error());
    const auto [sum, wrapped] = wideint::overflowing_add(sqrt_px96, *quotient);
    const auto price = U160::try_from(sum);
    if (wrapped || !price) return std::unexpected(MathError::overflow());
    return *price;
  }
  const auto quotient = div_product_rounding_up(scaled_amount, l);
  if (!quotient) return std::unexpected(quotient.error());
  if (sqrt_px96.value() <= *quotient) return std::unexpected(MathError::custom(condition::PRICE_ABOVE_QUOTIENT));
  return detail::narrow_to_u160(sqrt_px96.value() - *quotient);
}

std::expected<U160, MathError> get_next_sqrt_price_from_input(const U160& sqrt_px96, u128 liquidity,
                                                              const U256& amount_in, bool zero_for_one) {
  if (const auto failed = missing_price_or_liquidity(sqrt_px96, liquidity)) return std::unexpected(*failed);
  return zero_for_one ? get_next_sqrt_price_from_amount0_rounding_up(sqrt_px96, liquidity, amount_in, true)
                      : get_next_sqrt_price_from_amount1_rounding_down(sqrt_px96, liquidity, amount_in, true);
}

std::expected<U160, MathError> get_next_sqrt_price_from_output(const U160& sqrt_px96, u128 liquidity,
                                                               const U256& amount_out, bool zero_for_one) {
  if (const auto failed = missing_price_or_liquidity(sqrt_px96, liquidity)) return std::unexpected(*failed);
  return zero_for_one ? get_next_sqrt_price_from_amount1_rounding_down(sqrt_px96, liquidity, amount_out, false)
                      : get_next_sqrt_price_from_amount0_rounding_up(sqrt_px96, liquidity, amount_out, false);
}

}  // namespace kvq::uniswap_v3
