#pragma once
// The nearest double to a decimal of at most 19 digits, digits × 10^power, by a
// short exact computation where one gives it; a reader reads the text in full
// otherwise. Both ways give the same bits.
#include <bit>
#include <cfenv>
#include <cstdint>

namespace kvq::serial::nearest_double {

// Powers of ten that a double holds exactly.
inline constexpr double exact_powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                          1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
inline constexpr std::int64_t max_exact_power = 22;
inline constexpr std::uint64_t max_exact_digits = std::uint64_t{1} << 53;

// Digits up to 2^53 and |power| up to 22: both are exact doubles, so the one
// operation's rounding (in the current rounding mode, as a full reading's) is
// the only one.
inline bool by_one_operation(std::uint64_t digits, std::int64_t power, double& out) {
  if (digits > max_exact_digits || power < -max_exact_power || power > max_exact_power) return false;
  const double d = static_cast<double>(digits);
  out = power < 0 ? d / exact_powers[-power] : d * exact_powers[power];
  return true;
}

// More digits than a double holds, divided by 10^k (k from 1 to 22), which is
// 5^k × 2^k: digits × 2^64 / 5^k has at least 66 significant bits, and its
// remainder says whether anything lies below them, which is enough to round to
// 53 bits, to nearest with ties to even (the rounding a full reading uses then).
inline bool by_long_division(std::uint64_t digits, std::int64_t power, double& out) {
  if (digits <= max_exact_digits || power >= 0 || power < -max_exact_power) return false;
  if (std::fegetround() != FE_TONEAREST) return false;
  using u128 = unsigned __int128;
  const int k = static_cast<int>(-power);
  std::uint64_t five_k = 1;
  for (int i = 0; i < k; ++i) five_k *= 5;
  const u128 scaled = static_cast<u128>(digits) << 64;
  const u128 q = scaled / five_k;
  const bool below = scaled - q * five_k != 0;
  const int shift = 128 - (std::countl_zero(static_cast<std::uint64_t>(q >> 64))) - 53;  // q ≥ 2^65
  std::uint64_t mantissa = static_cast<std::uint64_t>(q >> shift);
  const u128 rest = q & ((u128{1} << shift) - 1);
  const u128 half = u128{1} << (shift - 1);
  if (rest > half || (rest == half && (below || (mantissa & 1) != 0))) ++mantissa;  // 2^53 at most: still exact
  // mantissa × 2^(shift - 64 - k), a power of two that is a normal double.
  const int exponent = shift - 64 - k;
  out = static_cast<double>(mantissa) * std::bit_cast<double>(static_cast<std::uint64_t>(1023 + exponent) << 52);
  return true;
}

// Either of the above.
inline bool of(std::uint64_t digits, std::int64_t power, double& out) {
  return by_one_operation(digits, power, out) || by_long_division(digits, power, out);
}

}  // namespace kvq::serial::nearest_double
