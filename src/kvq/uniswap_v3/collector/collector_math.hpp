#pragma once
// The floating-point forms the metrics collector computes with. Its figures are
// compared bit for bit with independent computations, so every conversion and power
// here fixes its rounding steps: the collector's updates and its observations share
// them and round the same way.
#include <cstdint>

#include "kvq/wideint/int128.hpp"
#include "kvq/wideint/uint256.hpp"

namespace kvq::uniswap_v3 {

// The sum of the 64-bit limbs, each converted and scaled by 2^0, 2^64, 2^128 and
// 2^192, added lowest first. Beyond 53 significant bits this may differ in the last
// bit from the correctly rounded value.
inline double limbs_to_f64(const wideint::U256& x) {
  constexpr double kTwo64 = 18446744073709551616.0;
  constexpr double kTwo128 = kTwo64 * kTwo64;
  constexpr double kTwo192 = kTwo128 * kTwo64;
  const double low = static_cast<double>(x.limbs[0]) + static_cast<double>(x.limbs[1]) * kTwo64;
  // Zero high limbs add +0, which leaves a sum of unsigned limbs (never −0) as it is:
  // the prices, fees and amounts within 128 bits skip them.
  if ((x.limbs[2] | x.limbs[3]) == 0) return low;
  return low + static_cast<double>(x.limbs[2]) * kTwo128 + static_cast<double>(x.limbs[3]) * kTwo192;
}
// hi × 2^64 + lo, the same sum for a 128-bit value; a zero high limb adds +0, as above.
inline double limbs_to_f64(wideint::u128 x) {
  constexpr double kTwo64 = 18446744073709551616.0;
  const auto high = static_cast<std::uint64_t>(x >> 64);
  const double low = static_cast<double>(static_cast<std::uint64_t>(x));
  if (high == 0) return low;
  return static_cast<double>(high) * kTwo64 + low;
}

// `base` to an integer power by repeated squaring, the lowest exponent bit first; a
// negative exponent gives 1 over the positive power.
double powi(double base, std::int64_t exponent);

// 10^((d0 + d1) × −0.5): raw liquidity to its human scale.
double liquidity_scale(std::uint8_t decimals0, std::uint8_t decimals1);

}  // namespace kvq::uniswap_v3
