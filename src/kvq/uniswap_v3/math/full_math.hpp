#pragma once
// Multiplication followed by division at full 512-bit precision, with the pool's
// rounding and failure rules: a zero divisor is always DivisionByZero, a result wider
// than 256 bits is Overflow.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>

#include "kvq/uniswap_v3/math/math_error.hpp"
#include "kvq/wideint/int128.hpp"
#include "kvq/wideint/uint256.hpp"
#include "kvq/wideint/uint512.hpp"

namespace kvq::uniswap_v3 {

// The exact 512-bit product; zero high limbs of either factor are skipped.
constexpr wideint::U512 full_mul(const wideint::U256& a, const wideint::U256& b) noexcept {
  return wideint::U512{wideint::detail::mul_used_limbs<4, 4>(a.limbs.data(), b.limbs.data())};
}

// floor(a * b / denominator).
inline std::expected<wideint::U256, MathError> mul_div(const wideint::U256& a, const wideint::U256& b,
                                                       const wideint::U256& denominator);
// floor(a * b / 2^128), the fee accounting's scale: mul_div by 2^128 as a shift of the
// product, which a 128-bit factor keeps within 256 bits.
wideint::U256 mul_div_q128(const wideint::U256& a, wideint::u128 b) noexcept;
// ceil(a * b / denominator).
inline std::expected<wideint::U256, MathError> mul_div_rounding_up(const wideint::U256& a, const wideint::U256& b,
                                                                   const wideint::U256& denominator);
// floor(product / denominator) and ceil(product / denominator) for a product the caller
// formed at its known width, N limbs (6 or 7): the division is compiled for that width.
template <std::size_t N>
std::expected<wideint::U256, MathError> div_product(const std::array<std::uint64_t, N>& product,
                                                    const wideint::U256& denominator);
template <std::size_t N>
std::expected<wideint::U256, MathError> div_product_rounding_up(const std::array<std::uint64_t, N>& product,
                                                                const wideint::U256& denominator);
// ceil(x / y).
std::expected<wideint::U256, MathError> div_rounding_up(const wideint::U256& x, const wideint::U256& y);

}  // namespace kvq::uniswap_v3

#include "kvq/uniswap_v3/math/detail/full_math_inline.hpp"  // IWYU pragma: export
