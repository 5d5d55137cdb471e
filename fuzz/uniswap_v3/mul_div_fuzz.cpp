// Any three 256-bit values: the multiply-divide functions and the wide divisions agree
// with unbounded integers, including the rounding direction and the failures (a zero
// divisor, a quotient wider than 256 bits).
#include <cstddef>
#include <cstdint>

#include "fuzz_input.hpp"
#include "kvq/uniswap_v3/math/full_math.hpp"
#include "kvq/wideint/division.hpp"

using kvq::fuzzing::Big;
using kvq::fuzzing::big;
using kvq::fuzzing::check;
using kvq::uniswap_v3::MathError;
using kvq::wideint::U256;

namespace {

const Big TWO_256 = Big(1) << 256;

// A width-shaped value: the first byte picks how many of the 32 bytes are read, so
// that short operands (single limbs, fees) are as common as full ones.
U256 operand(kvq::fuzzing::FuzzInput& in) { return in.uint(in.byte() % 33); }

void check_quotient(const auto& result, const Big& a, const Big& b, const Big& d, bool round_up) {
  if (d == 0) {
    check(!result && result.error() == MathError::division_by_zero());
    return;
  }
  const Big expected = round_up ? kvq::fuzzing::ceil_div(a * b, d) : a * b / d;
  if (expected >= TWO_256) {
    check(!result && result.error() == MathError::overflow());
    return;
  }
  check(result && big(*result) == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kvq::fuzzing::FuzzInput in(data, size);
  const U256 a = operand(in), b = operand(in), d = operand(in);
  const Big ba = big(a), bb = big(b), bd = big(d);

  check_quotient(kvq::uniswap_v3::mul_div(a, b, d), ba, bb, bd, false);
  check_quotient(kvq::uniswap_v3::mul_div_rounding_up(a, b, d), ba, bb, bd, true);
  check(big(kvq::uniswap_v3::full_mul(a, b)) == ba * bb);
  if (d.is_zero()) return 0;

  const auto wide = kvq::wideint::divmod(kvq::uniswap_v3::full_mul(a, b), d);
  check(big(wide.quot) == ba * bb / bd && big(wide.rem) == ba * bb % bd);
  const auto narrow = kvq::wideint::divmod(a, d);
  check(big(narrow.quot) == ba / bd && big(narrow.rem) == ba % bd);
  // A divisor wider than 256 bits: b above d.
  kvq::wideint::U512 divisor = kvq::wideint::U512::from(d);
  for (int i = 0; i < 4; ++i) divisor.limbs[i + 4] = b.limbs[i];
  const auto by_wide = kvq::wideint::divmod(kvq::uniswap_v3::full_mul(a, b), divisor);
  check(big(by_wide.quot) == ba * bb / big(divisor) && big(by_wide.rem) == ba * bb % big(divisor));
  const auto up = kvq::uniswap_v3::div_rounding_up(a, d);
  check(up && big(*up) == kvq::fuzzing::ceil_div(ba, bd));
  return 0;
}
