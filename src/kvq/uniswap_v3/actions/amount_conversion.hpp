#pragma once
// Quantities as users write them into the pool's integer units: token amounts into
// smallest units by the token's decimals, a liquidity by the mean of both tokens'
// decimals, and the four position formulas between token amounts and liquidity over
// a square-root price range (exact, every division a floor).
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "kvq/decimal/decimal.hpp"
#include "kvq/wideint/int128.hpp"
#include "kvq/wideint/uint160.hpp"
#include "kvq/wideint/uint256.hpp"

namespace kvq::uniswap_v3 {

// Why a user-level quantity has no raw value; `message` is the text users see.
// `argument` names the action's argument whose value alone the pool refuses
// ("price_lower"), whatever its state; empty when the refusal comes of the action
// against the pool's price or positions, which another state may take.
struct ConversionError {
  std::string message;
  std::string_view argument{};
  friend bool operator==(const ConversionError&, const ConversionError&) = default;
};

// amount × 10^decimals, surplus fraction digits cut off. "Invalid amount" (NaN),
// "Amount with decimal overflow" (no 96-bit mantissa at that scale, or decimals
// above 28), "Negative amount" (checked after the scale). Always below 2^96.
std::expected<wideint::u128, ConversionError> amount_to_units(const decimal::Decimal& amount, std::uint8_t decimals);

// amount_to_units with (decimals0 + decimals1) / 2 decimals; an odd sum has no
// meaning yet: "not implemented: Odd decimals is not supported yet".
std::expected<wideint::u128, ConversionError> liquidity_amount_to_units(const decimal::Decimal& amount,
                                                                        std::uint8_t decimals0, std::uint8_t decimals1);

// The position formulas over a <= b (a misordered pair is an error value:
// "assertion failed: sqrt_ratio_x96_a <= sqrt_ratio_x96_b"). Errors carry the
// multiply-divide texts, the liquidity ones prefixed where their first step fails.
std::expected<wideint::U256, ConversionError> liquidity_for_amount0(const wideint::U160& a, const wideint::U160& b,
                                                                    const wideint::U256& amount0);
std::expected<wideint::U256, ConversionError> liquidity_for_amount1(const wideint::U160& a, const wideint::U160& b,
                                                                    const wideint::U256& amount1);
std::expected<wideint::U256, ConversionError> amount0_for_liquidity(const wideint::U160& a, const wideint::U160& b,
                                                                    const wideint::U256& liquidity);
std::expected<wideint::U256, ConversionError> amount1_for_liquidity(const wideint::U160& a, const wideint::U160& b,
                                                                    const wideint::U256& liquidity);

}  // namespace kvq::uniswap_v3
