#include "kvq/uniswap_v3/full_math.hpp"

#include "kvq/wideint/division.hpp"

namespace kvq::uniswap_v3 {
namespace {

using wideint::U256;
using wideint::U512;
using wideint::U512DivMod;

// The division of a product by a non-zero denominator whose quotient fits 256 bits, or
// the error.
std::expected<U512DivMod, MathError> divide(const U512& product, const U256& denominator) {
  if (denominator.is_zero()) return std::unexpected(MathError::division_by_zero());
  // The quotient reaches 2^256 exactly when the product's high half reaches the denominator.
  if (product.high() >= denominator) return std::unexpected(MathError::overflow());
  return wideint::divmod(product, denominator);
}

}  // namespace

std::expected<U256, MathError> div_product(const U512& product, const U256& denominator) {
  const auto qr = divide(product, denominator);
  if (!qr) return std::unexpected(qr.error());
  return qr->quot.low();
}

std::expected<U256, MathError> div_product_rounding_up(const U512& product, const U256& denominator) {
  const auto qr = divide(product, denominator);
  if (!qr) return std::unexpected(qr.error());
  const U256 quot = qr->quot.low();
  if (qr->rem.is_zero()) return quot;
  if (quot == U256::max()) return std::unexpected(MathError::overflow());
  return quot + 1;
}

std::expected<U256, MathError> mul_div(const U256& a, const U256& b, const U256& denominator) {
  return div_product(full_mul(a, b), denominator);
}

std::expected<U256, MathError> mul_div_rounding_up(const U256& a, const U256& b, const U256& denominator) {
  return div_product_rounding_up(full_mul(a, b), denominator);
}

std::expected<U256, MathError> div_rounding_up(const U256& x, const U256& y) {
  if (y.is_zero()) return std::unexpected(MathError::division_by_zero());
  const wideint::U256DivMod qr = wideint::divmod(x, y);
  return qr.rem.is_zero() ? qr.quot : qr.quot + 1;
}

}  // namespace kvq::uniswap_v3
