#pragma once
// Token amounts between two Q64.96 square-root prices for a liquidity, and the price
// reached by adding or removing an amount of one token; bit-exact with the on-chain
// square-root price math, rounding always in the pool's favour.
#include <expected>

#include "kvq/uniswap_v3/math/error.hpp"
#include "kvq/uniswap_v3/math/math_error.hpp"
#include "kvq/wideint/int128.hpp"
#include "kvq/wideint/int256.hpp"
#include "kvq/wideint/uint160.hpp"
#include "kvq/wideint/uint256.hpp"

namespace kvq::uniswap_v3 {

inline constexpr wideint::U256 Q96 = wideint::U256::pow2(96);

// Token0 between the prices (either order): liquidity * 2^96 * (b - a) / (b * a).
inline std::expected<wideint::U256, MathError> get_amount0_delta(const wideint::U160& sqrt_ratio_ax96,
                                                                 const wideint::U160& sqrt_ratio_bx96,
                                                                 wideint::u128 liquidity, bool round_up);
// Token1 between the prices (either order): liquidity * (b - a) / 2^96.
inline std::expected<wideint::U256, MathError> get_amount1_delta(const wideint::U160& sqrt_ratio_ax96,
                                                                 const wideint::U160& sqrt_ratio_bx96,
                                                                 wideint::u128 liquidity, bool round_up);

// Signed amounts for a liquidity change: what a position adding liquidity pays in
// (rounded up, positive), or what one removing it takes out (rounded down, negative).
std::expected<wideint::I256, Error> get_amount0_delta_signed(const wideint::U160& sqrt_ratio_ax96,
                                                             const wideint::U160& sqrt_ratio_bx96,
                                                             wideint::i128 liquidity);
std::expected<wideint::I256, Error> get_amount1_delta_signed(const wideint::U160& sqrt_ratio_ax96,
                                                             const wideint::U160& sqrt_ratio_bx96,
                                                             wideint::i128 liquidity);

// The price after adding (add) or removing `amount` of token0, rounded up.
inline std::expected<wideint::U160, MathError> get_next_sqrt_price_from_amount0_rounding_up(
    const wideint::U160& sqrt_px96, wideint::u128 liquidity, const wideint::U256& amount, bool add);
// The price after adding (add) or removing `amount` of token1, rounded down.
inline std::expected<wideint::U160, MathError> get_next_sqrt_price_from_amount1_rounding_down(
    const wideint::U160& sqrt_px96, wideint::u128 liquidity, const wideint::U256& amount, bool add);

// The price after paying in `amount_in` of token0 (zero_for_one) or token1.
inline std::expected<wideint::U160, MathError> get_next_sqrt_price_from_input(const wideint::U160& sqrt_px96,
                                                                              wideint::u128 liquidity,
                                                                              const wideint::U256& amount_in,
                                                                              bool zero_for_one);
// The price after taking out `amount_out` of token1 (zero_for_one) or token0.
inline std::expected<wideint::U160, MathError> get_next_sqrt_price_from_output(const wideint::U160& sqrt_px96,
                                                                               wideint::u128 liquidity,
                                                                               const wideint::U256& amount_out,
                                                                               bool zero_for_one);

}  // namespace kvq::uniswap_v3

#include "kvq/uniswap_v3/math/detail/sqrt_price_math_inline.hpp"  // IWYU pragma: export
