/*
 * Builds the failure reports of add_delta out of line, so that its inline body stays small.
 */
#include "kvq/uniswap_v3/math/liquidity_math.hpp"

#include "kvq/uniswap_v3/math/pool_error.hpp"

namespace kvq::uniswap_v3 {

sim::ErrorReport liquidity_below_zero() { return report(require::LIQUIDITY_SUB); }

sim::ErrorReport liquidity_past_128_bits() { return report(require::LIQUIDITY_ADD); }

}  // namespace kvq::uniswap_v3
