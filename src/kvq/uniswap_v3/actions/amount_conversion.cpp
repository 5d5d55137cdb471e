/*
 * Turns decimal quantities into integer units and converts between token amounts and liquidity
 * over a price range. Failures come back as ConversionError values, with math errors reworded by
 * math_failed. The four range formulas call ordered before anything else, because they subtract a
 * from b in unsigned arithmetic, where a misordered pair would wrap.
 */
#include "kvq/uniswap_v3/actions/amount_conversion.hpp"

#include "kvq/uniswap_v3/math/full_math.hpp"
#include "kvq/uniswap_v3/math/sqrt_price_math.hpp"
#include "kvq/wideint/division.hpp"

namespace kvq::uniswap_v3 {
namespace {

using decimal::Decimal;
using wideint::u128;
using wideint::U160;
using wideint::U256;

ConversionError failed(std::string text) { return ConversionError{std::move(text)}; }

std::unexpected<ConversionError> math_failed(const MathError& e, std::string_view prefix = {}) {
  return std::unexpected(failed(std::string(prefix) + e.message()));
}

std::expected<void, ConversionError> ordered(const U160& a, const U160& b) {
  if (a > b) return std::unexpected(failed("assertion failed: sqrt_ratio_x96_a <= sqrt_ratio_x96_b"));
  return {};
}

}  // namespace

std::expected<u128, ConversionError> amount_to_units(const Decimal& amount, std::uint8_t decimals) {
  if (amount.is_nan()) return std::unexpected(failed("Invalid amount"));
  const std::uint32_t target = decimals;
  if (target > Decimal::kMaxScale) return std::unexpected(failed("Amount with decimal overflow"));
  u128 mantissa = amount.mantissa();
  for (std::uint32_t scale = amount.scale(); scale > target; --scale) mantissa /= 10;
  for (std::uint32_t scale = amount.scale(); scale < target; ++scale) {
    // Tested before multiplying, so the product never exceeds kMaxMantissa.
    if (mantissa > Decimal::kMaxMantissa / 10) return std::unexpected(failed("Amount with decimal overflow"));
    mantissa *= 10;
  }
  // Looks at the original sign, so -0.001 at 2 decimals is refused although its mantissa was cut
  // to 0.
  if (amount.is_negative()) return std::unexpected(failed("Negative amount"));
  return mantissa;
}

std::expected<u128, ConversionError> liquidity_amount_to_units(const Decimal& amount, std::uint8_t decimals0,
                                                               std::uint8_t decimals1) {
  // Decimals of 18 and 6 give 12; 18 and 9 sum to 27 and are refused.
  const unsigned sum = unsigned{decimals0} + unsigned{decimals1};
  if (sum % 2 != 0) return std::unexpected(failed("not implemented: Odd decimals is not supported yet"));
  return amount_to_units(amount, static_cast<std::uint8_t>(sum / 2));
}

// Computes amount0 × (a × b / 2^96) / (b - a). For a = 2^96, b = 2^97 and amount0 = 100 the inner
// step gives 2^97 and the result is 200.
std::expected<U256, ConversionError> liquidity_for_amount0(const U160& a, const U160& b, const U256& amount0) {
  if (auto o = ordered(a, b); !o) return std::unexpected(o.error());
  auto intermediate = mul_div(a, b, Q96);
  if (!intermediate) return math_failed(intermediate.error(), "Overflow in liquidity_for_amount0: ");
  auto liquidity = mul_div(amount0, *intermediate, U256(b) - U256(a));
  if (!liquidity) return math_failed(liquidity.error());
  return *liquidity;
}

std::expected<U256, ConversionError> liquidity_for_amount1(const U160& a, const U160& b, const U256& amount1) {
  if (auto o = ordered(a, b); !o) return std::unexpected(o.error());
  auto liquidity = mul_div(amount1, Q96, U256(b) - U256(a));
  if (!liquidity) return math_failed(liquidity.error(), "Overflow in liquidity_for_amount1: ");
  return *liquidity;
}

// Reverses liquidity_for_amount0: with the same prices, liquidity 200 gives 100 × 2^96 after the
// first step, then 100.
std::expected<U256, ConversionError> amount0_for_liquidity(const U160& a, const U160& b, const U256& liquidity) {
  if (auto o = ordered(a, b); !o) return std::unexpected(o.error());
  auto scaled = mul_div(liquidity << 96, U256(b) - U256(a), b);
  if (!scaled) return math_failed(scaled.error());
  // The last division does not go through mul_div, so a zero price is turned into an error value
  // here.
  if (a.is_zero()) return math_failed(MathError::division_by_zero());
  return *scaled / U256(a);
}

std::expected<U256, ConversionError> amount1_for_liquidity(const U160& a, const U160& b, const U256& liquidity) {
  if (auto o = ordered(a, b); !o) return std::unexpected(o.error());
  auto amount = mul_div(liquidity, U256(b) - U256(a), Q96);
  if (!amount) return math_failed(amount.error());
  return *amount;
}

}  // namespace kvq::uniswap_v3
