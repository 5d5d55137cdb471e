#pragma once
// A pool's exchange rate from the square-root price of a Swap event, exactly as the
// series is defined: the price text read as an unsigned integer (of up to
// kMaxDecimalDigits digits), that integer rounded once to the nearest double, then
// ((v / 2^96)²) × 10^(d0 − d1), every step in double precision in this order, so that
// each source and machine gives the same bits.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kvq::market_data {

// An unsigned integer of any length as 64-bit limbs, least significant first, with
// no zero limb on top (zero has no limb).
struct BigUnsigned {
  std::vector<std::uint64_t> limbs;
};

// Base-10 digits only. Errors: "cannot parse integer from empty string", "invalid
// digit found in string", and kNumberTooLarge for more than kMaxDecimalDigits digits
// after the leading zeros (judged before any limb is computed).
std::expected<BigUnsigned, std::string> parse_big_unsigned(std::string_view digits);

// The double nearest to x, ties to even; +inf beyond the largest double. The top 64
// significant bits with a sticky bit for everything below are rounded once, then
// scaled by 2^s (computed by repeated squaring, as the decimals factor is).
double nearest_double(const BigUnsigned& x);

// base^exponent by repeated squaring from the lowest bit of |exponent|; a negative
// exponent gives 1.0 / base^|exponent|.
double power_by_squaring(double base, int exponent);

// 10^(token0_decimals − token1_decimals).
double decimals_factor(std::uint8_t token0_decimals, std::uint8_t token1_decimals);

// The double 2^96.
constexpr double two_pow_96() { return 79228162514264337593543950336.0; }

// ((v / 2^96) × (v / 2^96)) × F with v the nearest double to the price.
double exchange_rate_from_sqrt_price(const BigUnsigned& sqrt_price_x96, double two_pow_96, double decimals_factor);

}  // namespace kvq::market_data
