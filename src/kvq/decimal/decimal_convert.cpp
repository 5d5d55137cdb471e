// Conversions between decimals, doubles and unsigned 128-bit integers.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>

#include <fmt/format.h>

#include "kvq/decimal/decimal.hpp"
#include "kvq/decimal/detail/decimal_wide.hpp"
#include "kvq/wideint/division_steps.hpp"

namespace kvq::decimal {
namespace {

constexpr auto kPow5 = [] {
  std::array<u128, Decimal::kMaxScale + 1> powers{};
  powers[0] = 1;
  for (std::size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 5;
  return powers;
}();

// 10^0 … 10^22: each exactly a double (5^22 < 2^53).
constexpr auto kExactPow10 = [] {
  std::array<double, 23> powers{};
  powers[0] = 1.0;
  for (std::size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 10.0;
  return powers;
}();

// The number of significant bits of a nonzero value.
int bit_width(u128 x) {
  const auto high = static_cast<std::uint64_t>(x >> 64);
  return high != 0 ? 128 - std::countl_zero(high) : 64 - std::countl_zero(static_cast<std::uint64_t>(x));
}

// 2^e for e in the normal range, built from its bits: scaling by it is exact and, unlike
// `std::ldexp`, no library call.
double power_of_two(int e) {
  KVQ_EXPECTS(e >= -1022 && e <= 1023);
  return std::bit_cast<double>(static_cast<std::uint64_t>(1023 + e) << 52);
}

// n / d and whether a remainder was left. A quotient that fits 64 bits by a divisor
// that does too, as the shifted mantissas of most decimals give, is one hardware divide
// rather than a 128-bit library division.
std::pair<u128, bool> quotient_of(u128 n, u128 d) noexcept {
  const auto high = static_cast<std::uint64_t>(n >> 64);
  if (d <= UINT64_MAX && high < d) {
    const auto [q, r] =
        wideint::detail::divide_2by1_hw(high, static_cast<std::uint64_t>(n), static_cast<std::uint64_t>(d));
    return {q, r != 0};
  }
  return {n / d, n % d != 0};
}

}  // namespace

double Decimal::to_f64() const {
  if (is_nan()) return std::nan("");
  // The decimal's value mantissa / 10^scale, rounded once to the nearest double (ties
  // to even), as reading its exact text back would give. 10^scale = 5^scale * 2^scale,
  // and 5^28 < 2^66: the mantissa, shifted so the quotient keeps at least 55 bits,
  // still fits 128 bits, and the remainder says whether anything was cut off.
  const u128 m = mantissa();
  if (m == 0) return is_negative() ? -0.0 : 0.0;
  // Most values: a mantissa and a power of ten that are both exact doubles, whose one
  // correctly rounded division is that nearest double.
  if (m < (u128{1} << 53) && scale_ < kExactPow10.size()) {
    const double magnitude = static_cast<double>(static_cast<std::uint64_t>(m)) / kExactPow10[scale_];
    return is_negative() ? -magnitude : magnitude;
  }
  const u128 divisor = kPow5[scale_];
  const int shift = std::max(0, 55 + bit_width(divisor) - bit_width(m));
  const u128 numerator = m << shift;
  const auto [quotient, inexact] = quotient_of(numerator, divisor);
  const int dropped = bit_width(quotient) - 53;  // at least 2
  u128 kept = quotient >> dropped;
  const u128 rest = quotient & ((u128{1} << dropped) - 1);
  const u128 half = u128{1} << (dropped - 1);
  if (rest > half || (rest == half && (inexact || (kept & 1) != 0))) ++kept;
  // kept < 2^54 and the exponent lies within -149..128: the product is a normal double.
  const double magnitude =
      static_cast<double>(static_cast<std::uint64_t>(kept)) * power_of_two(dropped - shift - int(scale_));
  return is_negative() ? -magnitude : magnitude;
}

double Decimal::to_f64_scaled(std::uint8_t decimals) const {
  if (decimals > kMaxScale || is_nan()) return std::nan("");
  // Where the quotient keeps every digit, dividing by 10^decimals only moves the point;
  // a quotient of zero has no sign.
  if (scale_ + decimals <= kMaxScale) {
    const u128 m = mantissa();
    return m == 0 ? 0.0 : from_parts(m, scale_ + decimals, is_negative()).to_f64();
  }
  const Decimal divisor = from_parts(detail::kPow10[decimals], 0, false);
  return (*this / divisor).to_f64();
}

std::vector<double> decimals_to_f64(const std::vector<Decimal>& values) {
  std::vector<double> out;
  out.reserve(values.size());
  for (const Decimal& d : values) out.push_back(d.to_f64());
  return out;
}

Decimal Decimal::from_f64(double value) noexcept {
  if (!std::isfinite(value)) return nan();
  // A whole number below 2^53: every neighbour lies within 1, so its shortest digits
  // are its own, and the decimal is the number itself (zero without its sign).
  const double magnitude = std::fabs(value);
  if (magnitude < 0x1p53 && magnitude == std::trunc(magnitude)) {
    if (magnitude == 0.0) return Decimal(0);
    return from_parts(static_cast<std::uint64_t>(magnitude), 0, std::signbit(value));
  }
  // The shortest digits that read back as `value`, the nearest of them (ties to even):
  // the digits its shortest text shows, found without writing the text.
  const auto shortest = fmt::detail::dragonbox::to_decimal(magnitude);
  return detail::from_scientific(shortest.significand, shortest.exponent, std::signbit(value));
}

std::expected<u128, DecimalToU128Error> Decimal::to_u128() const {
  if (is_nan()) return std::unexpected(DecimalToU128Error::NaN);
  // A parsed "-0" keeps its sign and is refused like any other negative value.
  if (is_negative()) return std::unexpected(DecimalToU128Error::Negative);
  if (!is_integer()) return std::unexpected(DecimalToU128Error::NonInteger);
  return mantissa() / detail::kPow10[scale_];
}

std::expected<Decimal, DecimalError> Decimal::max_with_scale(std::uint32_t scale) {
  if (scale > kMaxScale) return std::unexpected(DecimalError::scale_exceeds(scale));
  return from_parts(kMaxMantissa, scale, false);
}

}  // namespace kvq::decimal
