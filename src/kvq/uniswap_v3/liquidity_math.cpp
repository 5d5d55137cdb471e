/*
 * Applies a signed change to unsigned liquidity, returning an error instead of wrapping.
 */
#include "kvq/uniswap_v3/liquidity_math.hpp"

#include "kvq/uniswap_v3/pool_error.hpp"

namespace kvq::uniswap_v3 {

using wideint::i128;
using wideint::u128;

sim::Result<u128> add_delta(u128 liquidity, i128 change) {
  if (change < 0) {
    // Adding 1 before negating keeps the lowest i128 in range: -5 gives 4, then 5.
    const u128 magnitude = static_cast<u128>(-(change + 1)) + 1;
    if (magnitude > liquidity) return std::unexpected(report(require::LIQUIDITY_SUB));
    return liquidity - magnitude;
  }
  const u128 sum = liquidity + static_cast<u128>(change);
  // An unsigned sum that wrapped is smaller than its operand.
  if (sum < liquidity) return std::unexpected(report(require::LIQUIDITY_ADD));
  return sum;
}

}  // namespace kvq::uniswap_v3
