/*
 * Computes what a unit of liquidity is worth at a square-root price held within the position's
 * range.
 */
#include "kvq/uniswap_v3/collector/position_value.hpp"

#include <fmt/format.h>

#include "kvq/base/panic.hpp"
#include "kvq/serial/float_text.hpp"

namespace kvq::uniswap_v3 {

double clamp_to_range(double x, double a, double b) {
  // The test is negated because any comparison with NaN is false, so a NaN bound stops here too. A
  // NaN `x` passes through unchanged.
  if (!(a <= b))
    kvq::panic(fmt::format("min > max, or either was NaN. min = {}, max = {}", serial::float_debug(a),
                           serial::float_debug(b)));
  if (x < a) x = a;
  if (x > b) x = b;
  return x;
}

// With price 4, c = 2, a = 1 and b = 4 this is 4/2 + 2 − (4/4 + 1) = 2. Both c and b are divisors,
// so neither may be zero.
double value_factor(double price, double c, double a, double b) { return price / c + c - (price / b + a); }

}  // namespace kvq::uniswap_v3
