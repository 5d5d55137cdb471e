/*
 * Maps a decimal price to a pool tick: price_to_tick validates its input, floor_tick_at_price
 * takes the logarithm, and tick_at_price clamps and aligns the result. The helpers do no checks of
 * their own and rely on that order.
 */
#include "kvq/uniswap_v3/actions/price_to_tick.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kvq/uniswap_v3/math/tick_math.hpp"

namespace kvq::uniswap_v3 {
namespace {

// The double nearest to ln(1.0001).
constexpr double kLnTickBase = 9.999500033329732e-05;

// Casting a double outside the int32 range is undefined in C++, so the limits are tested first. A
// price of 0 arrives as minus infinity and gives the minimum.
std::int32_t saturating_i32(double t) {
  if (std::isnan(t)) return 0;
  if (t <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  if (t >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(t);
}

double power_of_ten(int exponent) {
  unsigned n = exponent < 0 ? 0U - static_cast<unsigned>(exponent) : static_cast<unsigned>(exponent);
  double base = 10.0, result = 1.0;
  for (;;) {
    if ((n & 1U) != 0) result *= base;
    n >>= 1;
    // Leaving before the next squaring avoids a needless overflow of base.
    if (n == 0) break;
    base *= base;
  }
  return exponent < 0 ? 1.0 / result : result;
}

std::int32_t tick_at_price(double price, std::uint8_t decimals0, std::uint8_t decimals1, std::int32_t spacing) {
  const std::int32_t t =
      std::clamp(floor_tick_at_price(price, decimals0, decimals1), MIN_TICK.value(), MAX_TICK.value());
  // Division drops the remainder, so at spacing 60 tick 119 gives 60 and -119 gives -60. Aligning
  // after the clamp keeps the result within it.
  const std::int32_t magnitude = (t < 0 ? -t : t) / spacing * spacing;
  return t < 0 ? -magnitude : magnitude;
}

}  // namespace

std::int32_t floor_tick_at_price(double price, std::uint8_t decimals0, std::uint8_t decimals1) {
  const double raw = price / power_of_ten(int{decimals0} - int{decimals1});
  return saturating_i32(std::floor(std::log(raw) / kLnTickBase));
}

std::expected<wideint::I24, ConversionError> price_to_tick(const decimal::Decimal& price, std::uint8_t decimals0,
                                                           std::uint8_t decimals1, std::int64_t spacing) {
  if (price.is_nan()) return std::unexpected(ConversionError{"Invalid price"});
  const double p = price.to_f64();
  if (p < 0) return std::unexpected(ConversionError{"Negative price"});
  // Guards the division by spacing and the narrowing cast below.
  if (spacing < 1 || spacing > wideint::I24::MAX_VALUE) return std::unexpected(ConversionError{"Invalid tick spacing"});
  return wideint::I24(tick_at_price(p, decimals0, decimals1, static_cast<std::int32_t>(spacing)));
}

}  // namespace kvq::uniswap_v3
