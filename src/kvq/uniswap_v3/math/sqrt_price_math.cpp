/*
 * Computes the token amounts of a signed liquidity change by running an unsigned delta on the
 * magnitude and putting the sign back. Both public functions share one helper and differ in the
 * delta they pass to it.
 */
#include "kvq/uniswap_v3/math/sqrt_price_math.hpp"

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
    // Subtracting in unsigned arithmetic also covers the smallest i128: -2^127 gives 2^127, where
    // negating the signed value would overflow.
    const u128 magnitude = u128{0} - static_cast<u128>(liquidity);
    const auto amount = delta(a, b, magnitude, false);
    if (!amount) return std::unexpected(amount.error());
    return -I256::from_bits(*amount);
  }
  const auto amount = delta(a, b, static_cast<u128>(liquidity), true);
  if (!amount) return std::unexpected(amount.error());
  // Reading the bits as signed keeps the value: with liquidity below 2^127, token1 stays within
  // 2^191 and token0 within 2^223, clear of the sign bit.
  return I256::from_bits(*amount);
}

}  // namespace

std::expected<I256, Error> get_amount0_delta_signed(const U160& sqrt_ratio_ax96, const U160& sqrt_ratio_bx96,
                                                    i128 liquidity) {
  return signed_delta(get_amount0_delta, sqrt_ratio_ax96, sqrt_ratio_bx96, liquidity);
}

std::expected<I256, Error> get_amount1_delta_signed(const U160& sqrt_ratio_ax96, const U160& sqrt_ratio_bx96,
                                                    i128 liquidity) {
  return signed_delta(get_amount1_delta, sqrt_ratio_ax96, sqrt_ratio_bx96, liquidity);
}

}  // namespace kvq::uniswap_v3
