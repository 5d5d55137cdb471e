/*
 * Divides wide values without going through a 512-bit quotient: by 2^128 through dropping limbs,
 * or by any non-zero divisor with the remainder deciding the rounding.
 */
#include "kvq/uniswap_v3/math/full_math.hpp"

#include <array>
#include <cstdint>

#include "kvq/wideint/division.hpp"
#include "kvq/wideint/u128_product.hpp"

namespace kvq::uniswap_v3 {

using wideint::U256;

U256 mul_div_q128(const U256& a, wideint::u128 b) noexcept {
  // Fee growth mostly fits 128 bits: half the limb products.
  if (a.fits_u128()) return U256::from_u128(wideint::mul_high(a.low128(), b));
  const std::array<std::uint64_t, 2> factor{static_cast<std::uint64_t>(b), static_cast<std::uint64_t>(b >> 64)};
  const auto product = wideint::detail::mul_limbs<4, 2>(a.limbs.data(), factor.data());
  // Leaving out the two low limbs divides by 2^128, rounding down. The product is below 2^384, so
  // these four hold the whole result.
  return U256::from_limbs(product[2], product[3], product[4], product[5]);
}

std::expected<U256, MathError> div_rounding_up(const U256& x, const U256& y) {
  if (y.is_zero()) return std::unexpected(MathError::division_by_zero());
  const wideint::U256DivMod qr = wideint::divmod(x, y);
  // The + 1 cannot wrap: a remainder needs y of at least 2, which keeps the quotient below 2^255.
  // For 7 / 2 the quotient 3 leaves 1, giving 4.
  return qr.rem.is_zero() ? qr.quot : qr.quot + 1;
}

}  // namespace kvq::uniswap_v3
