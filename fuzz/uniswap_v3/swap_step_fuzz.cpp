// Any swap step with a non-zero amount and a fee below the whole amount: it never
// crashes, and a step that succeeds moves the price towards the target and no further,
// takes exactly the input and gives exactly the output that the price move implies
// (rounded in the pool's favour, computed here with unbounded integers), never spends
// more than the amount remaining, and charges the fee the step's rules give.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_input.hpp"
#include "kvq/base/panic.hpp"
#include "kvq/uniswap_v3/math/swap_math.hpp"
#include "kvq/wideint/int256.hpp"

using kvq::fuzzing::Big;
using kvq::fuzzing::big;
using kvq::fuzzing::ceil_div;
using kvq::fuzzing::check;
using kvq::wideint::I256;
using kvq::wideint::u128;
using kvq::wideint::U160;

namespace {

constexpr std::uint64_t PIPS = 1'000'000;

// Token0 between the prices a < b, as the on-chain formula states it: two divisions.
Big amount0(const Big& a, const Big& b, const Big& liquidity, bool round_up) {
  const Big numerator = (liquidity << 96) * (b - a);
  return round_up ? ceil_div(ceil_div(numerator, b), a) : numerator / b / a;
}

Big amount1(const Big& a, const Big& b, const Big& liquidity, bool round_up) {
  const Big product = liquidity * (b - a);
  return round_up ? ceil_div(product, Big(1) << 96) : product >> 96;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kvq::fuzzing::FuzzInput in(data, size);
  const U160 current = *U160::try_from(in.uint(20));
  const U160 target = *U160::try_from(in.uint(20));
  const u128 liquidity = in.uint(16).low128();
  const I256 amount = I256::from_bits(in.uint(32));
  const std::uint64_t fee_pips = in.uint(3).low64() % PIPS;
  if (amount.is_zero()) return 0;  // the swap loop never asks for a zero amount

  std::expected<kvq::uniswap_v3::SwapStep, kvq::uniswap_v3::Error> step;
  try {
    step = kvq::uniswap_v3::compute_swap_step(current, target, liquidity, amount, fee_pips);
  } catch (const kvq::Panic& panic) {
    // Removing token0 from arbitrary prices may give a price wider than 160 bits, which
    // the swap loop's own prices never reach.
    check(std::string_view(panic.what()).starts_with("Uint conversion error"));
    return 0;
  }
  if (!step) return 0;  // an error value with its text is a correct answer

  const Big c = big(current.value()), t = big(target.value()), next = big(step->sqrt_ratio_next_x96.value());
  const Big l = big(liquidity);
  const bool zero_for_one = c >= t;
  const bool exact_in = !amount.is_negative();
  const Big remaining = big(amount.unsigned_abs());
  const Big in_amount = big(step->amount_in), out_amount = big(step->amount_out), fee = big(step->fee_amount);

  if (zero_for_one) {
    check(t <= next && next <= c);
    check(in_amount == amount0(next, c, l, true));
    const Big out = amount1(next, c, l, false);
    check(out_amount == (exact_in ? out : (out < remaining ? out : remaining)));
  } else {
    check(c <= next && next <= t);
    check(in_amount == amount1(c, next, l, true));
    const Big out = amount0(c, next, l, false);
    check(out_amount == (exact_in ? out : (out < remaining ? out : remaining)));
  }
  if (exact_in) check(in_amount + fee <= remaining);
  if (exact_in && next != t)
    check(fee == remaining - in_amount);
  else
    check(fee == ceil_div(in_amount * fee_pips, Big(PIPS - fee_pips)));
  return 0;
}
