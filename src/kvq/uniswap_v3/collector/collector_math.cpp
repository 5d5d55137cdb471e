/*
 * Computes the integer powers and the liquidity scale that the collector's figures rest on.
 */
#include "kvq/uniswap_v3/collector/collector_math.hpp"

#include <cmath>

namespace kvq::uniswap_v3 {

double powi(double base, std::int64_t exponent) {
  const bool reciprocal = exponent < 0;
  // The magnitude as unsigned, so the most negative exponent has one too.
  std::uint64_t rest = reciprocal ? 0 - static_cast<std::uint64_t>(exponent) : static_cast<std::uint64_t>(exponent);
  double result = 1.0;
  while (true) {
    // Exponent 5 is binary 101: the result takes base, skips base², then takes base⁴.
    if ((rest & 1U) != 0) result *= base;
    rest /= 2;
    if (rest == 0) break;
    base *= base;
  }
  return reciprocal ? 1.0 / result : result;
}

// Decimals 18 and 6 give 10^-12.
double liquidity_scale(std::uint8_t decimals0, std::uint8_t decimals1) {
  return std::pow(10.0, static_cast<double>(static_cast<int>(decimals0) + static_cast<int>(decimals1)) * -0.5);
}

}  // namespace kvq::uniswap_v3
