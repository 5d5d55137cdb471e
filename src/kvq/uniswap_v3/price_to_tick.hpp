#pragma once
// A price (the value of one whole token0 in whole token1) to the pool tick at or
// below it, aligned to the tick spacing toward zero, in double precision.
#include <cstdint>
#include <expected>

#include "kvq/decimal/decimal.hpp"
#include "kvq/uniswap_v3/amount_conversion.hpp"
#include "kvq/wideint/int24.hpp"

namespace kvq::uniswap_v3 {

// 10^exponent as repeated squaring computes it (a negative exponent divides 1 by
// the positive power), so that results agree with every program that does the same.
double power_of_ten(int exponent);

// raw = price / 10^(decimals0 − decimals1); t = floor(ln(raw) / ln(1.0001)) cast to
// i32 with saturation; clamped to ±887272; aligned toward zero to `spacing`.
// A price of 0 gives the lowest aligned tick. Preconditions: price ≥ 0 (not NaN),
// spacing in 1..8388607.
std::int32_t tick_at_price(double price, std::uint8_t decimals0, std::uint8_t decimals1, std::int32_t spacing);

// The same from a decimal, refusing what has no tick: "Invalid price" (NaN),
// "Negative price", "Invalid tick spacing" (outside 1..8388607).
std::expected<wideint::I24, ConversionError> price_to_tick(const decimal::Decimal& price, std::uint8_t decimals0,
                                                           std::uint8_t decimals1, std::int64_t spacing);

}  // namespace kvq::uniswap_v3
