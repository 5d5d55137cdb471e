#pragma once
// Prices to pool ticks, in double precision as every caller computes them.
#include <cstdint>
#include <expected>

#include "kvq/decimal/decimal.hpp"
#include "kvq/uniswap_v3/actions/amount_conversion.hpp"
#include "kvq/wideint/int24.hpp"

namespace kvq::uniswap_v3 {

// The tick that holds a price before any range or spacing is applied:
// floor(ln(price / 10^(decimals0 − decimals1)) / ln(1.0001)) in double precision, the
// power by repeated squaring (a negative exponent divides 1 by the positive power),
// cast to i32 with saturation (NaN gives 0).
std::int32_t floor_tick_at_price(double price, std::uint8_t decimals0, std::uint8_t decimals1);

// The tick at or below a price (the value of one whole token0 in whole token1): raw =
// floor_tick_at_price, clamped to ±887272 and aligned toward zero to `spacing`. A price of 0 gives the lowest aligned
// tick. Refused: "Invalid price" (NaN), "Negative price", "Invalid tick spacing" (outside 1..8388607).
std::expected<wideint::I24, ConversionError> price_to_tick(const decimal::Decimal& price, std::uint8_t decimals0,
                                                           std::uint8_t decimals1, std::int64_t spacing);

}  // namespace kvq::uniswap_v3
