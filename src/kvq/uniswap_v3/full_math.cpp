#include "kvq/uniswap_v3/full_math.hpp"

#include "kvq/wideint/division.hpp"
#include "kvq/wideint/long_division.hpp"

namespace kvq::uniswap_v3 {
namespace {

using wideint::U256;
using wideint::U512;

// The quotient of a product by a denominator, or the error: a zero denominator first,
// then a quotient wider than 256 bits.
std::expected<wideint::U256Quotient, MathError> divide(const U512& product, const U256& denominator) {
  if (denominator.is_zero()) return std::unexpected(MathError::division_by_zero());
  const wideint::U256Quotient q = denominator.used_limbs() == 1
                                      ? wideint::divide_to_u256(product.limbs, denominator.low64())
                                      : wideint::divide_to_u256(product.limbs, denominator.limbs);
  if (!q.fits) return std::unexpected(MathError::overflow());
  return q;
}

}  // namespace

std::expected<U256, MathError> div_product(const U512& product, const U256& denominator) {
  const auto q = divide(product, denominator);
  if (!q) return std::unexpected(q.error());
  return q->quot;
}

std::expected<U256, MathError> div_product_rounding_up(const U512& product, const U256& denominator) {
  const auto q = divide(product, denominator);
  if (!q) return std::unexpected(q.error());
  if (!q->inexact) return q->quot;
  if (q->quot == U256::max()) return std::unexpected(MathError::overflow());
  return q->quot + 1;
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
