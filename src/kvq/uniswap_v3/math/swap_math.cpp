#include "kvq/uniswap_v3/math/swap_math.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "kvq/base/panic.hpp"
#include "kvq/base/try.hpp"
#include "kvq/uniswap_v3/math/detail/amount0_bound.hpp"
#include "kvq/uniswap_v3/math/detail/narrow_swap_step.hpp"
#include "kvq/uniswap_v3/math/detail/swap_step_paths.hpp"
#include "kvq/uniswap_v3/math/full_math.hpp"
#include "kvq/uniswap_v3/math/sqrt_price_math.hpp"

namespace kvq::uniswap_v3 {
namespace {

using wideint::I256;
using wideint::u128;
using wideint::U160;
using wideint::U256;

}  // namespace

std::expected<SwapStep, Error> detail::swap_step_general(const U160& sqrt_ratio_current_x96,
                                                         const U160& sqrt_ratio_target_x96, u128 liquidity,
                                                         const I256& amount_remaining, std::uint64_t fee_pips) {
  const U160& current = sqrt_ratio_current_x96;
  const U160& target = sqrt_ratio_target_x96;
  const bool zero_for_one = current >= target;
  const bool exact_in = !amount_remaining.is_negative();
  const U256 fee = fee_pips;
  const U256 fee_complement = U256(detail::PIPS) - fee;  // wraps modulo 2^256 for a fee above the whole amount

  // Separate values rather than one zero-initialised SwapStep: zeroing 128 bytes at once
  // is a slow string instruction on x86-64, and this is the innermost loop of a swap.
  U160 next;
  U256 amount_in, amount_out, fee_amount;
  const U256 remaining = amount_remaining.bits();  // the amount itself when exact_in
  const U256 magnitude = amount_remaining.unsigned_abs();
  // A token0 amount to the target (paid in when the price falls, paid out when it rises)
  // takes a wide division, and a step that stops short needs only to know that it is out
  // of reach: such an amount is computed once, between the current and the next price
  // (the same value when the next price is the target). A zero price keeps the order in
  // which the amounts fail.
  const bool token0_amount_deferred = zero_for_one == exact_in && !std::min(current, target).is_zero();
  if (exact_in) {
    const U256 remaining_less_fee = KVQ_TRY(mul_div(remaining, fee_complement, U256(detail::PIPS)));
    if (!(remaining_less_fee < remaining || (fee.is_zero() && remaining_less_fee == remaining)))
      kvq::panic(
          "assertion failed: amount_remaining_less_fee < amount_remaining ||\n"
          "    (fee_pips == Uint::ZERO && amount_remaining_less_fee == amount_remaining)");
    bool reached;
    if (token0_amount_deferred) {
      reached = detail::amount0_delta_within(target, current, liquidity, true, remaining_less_fee);
    } else {
      amount_in = KVQ_TRY(zero_for_one ? get_amount0_delta(target, current, liquidity, true)
                                       : get_amount1_delta(current, target, liquidity, true));
      reached = remaining_less_fee >= amount_in;
    }
    if (reached)
      next = target;
    else
      next = KVQ_TRY(get_next_sqrt_price_from_input(current, liquidity, remaining_less_fee, zero_for_one));
  } else {
    bool reached;
    if (token0_amount_deferred) {
      reached = detail::amount0_delta_within(current, target, liquidity, false, magnitude);
    } else {
      amount_out = KVQ_TRY(zero_for_one ? get_amount1_delta(target, current, liquidity, false)
                                        : get_amount0_delta(current, target, liquidity, false));
      reached = magnitude >= amount_out;
    }
    if (reached)
      next = target;
    else
      next = KVQ_TRY(get_next_sqrt_price_from_output(current, liquidity, magnitude, zero_for_one));
  }

  // Recompute what the move to the next price really takes, except the amount already
  // known exactly because the target was reached.
  const bool max = target == next;
  if (zero_for_one) {
    if (!(max && exact_in) || token0_amount_deferred)
      amount_in = KVQ_TRY(get_amount0_delta(next, current, liquidity, true));
    if (!(max && !exact_in)) amount_out = KVQ_TRY(get_amount1_delta(next, current, liquidity, false));
  } else {
    if (!(max && exact_in)) amount_in = KVQ_TRY(get_amount1_delta(current, next, liquidity, true));
    if (!(max && !exact_in) || token0_amount_deferred)
      amount_out = KVQ_TRY(get_amount0_delta(current, next, liquidity, false));
  }

  if (!exact_in && amount_out > magnitude) amount_out = magnitude;

  if (exact_in && next != target)
    fee_amount = remaining - amount_in;  // the rest of the input is all fee
  else
    fee_amount = KVQ_TRY(mul_div_rounding_up(amount_in, fee, fee_complement));
  return SwapStep{next, amount_in, amount_out, fee_amount};
}

std::optional<SwapStep> detail::swap_step_without_liquidity(const U160& sqrt_ratio_current_x96,
                                                            const U160& sqrt_ratio_target_x96, u128 liquidity,
                                                            const I256& amount_remaining, std::uint64_t fee_pips) {
  if (!detail::steps_without_liquidity(sqrt_ratio_current_x96, sqrt_ratio_target_x96, liquidity, amount_remaining,
                                       fee_pips))
    return std::nullopt;
  return SwapStep{sqrt_ratio_target_x96, U256{}, U256{}, U256{}};
}

std::expected<SwapStep, Error> detail::swap_step_wide(const U160& sqrt_ratio_current_x96,
                                                      const U160& sqrt_ratio_target_x96, u128 liquidity,
                                                      const I256& amount_remaining, std::uint64_t fee_pips) {
  if (const auto step = detail::swap_step_without_liquidity(sqrt_ratio_current_x96, sqrt_ratio_target_x96, liquidity,
                                                            amount_remaining, fee_pips))
    return *step;
  return detail::swap_step_general(sqrt_ratio_current_x96, sqrt_ratio_target_x96, liquidity, amount_remaining,
                                   fee_pips);
}

std::expected<SwapStep, Error> compute_swap_step(const U160& sqrt_ratio_current_x96, const U160& sqrt_ratio_target_x96,
                                                 u128 liquidity, const I256& amount_remaining, std::uint64_t fee_pips) {
  if (const auto step = detail::swap_step_narrow(sqrt_ratio_current_x96, sqrt_ratio_target_x96, liquidity,
                                                 amount_remaining, fee_pips))
    return step->widened();
  return detail::swap_step_wide(sqrt_ratio_current_x96, sqrt_ratio_target_x96, liquidity, amount_remaining, fee_pips);
}

}  // namespace kvq::uniswap_v3
