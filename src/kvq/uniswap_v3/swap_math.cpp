#include "kvq/uniswap_v3/swap_math.hpp"

#include <algorithm>
#include <optional>

#include "kvq/base/panic.hpp"
#include "kvq/base/try.hpp"
#include "kvq/uniswap_v3/detail/amount0_bound.hpp"
#include "kvq/uniswap_v3/detail/narrow_step_math.hpp"
#include "kvq/uniswap_v3/detail/swap_step_paths.hpp"
#include "kvq/uniswap_v3/full_math.hpp"
#include "kvq/uniswap_v3/sqrt_price_math.hpp"
#include "kvq/wideint/u128_quotient.hpp"

namespace kvq::uniswap_v3 {
namespace {

using wideint::I256;
using wideint::u128;
using wideint::U160;
using wideint::U256;

constexpr std::uint64_t PIPS = 1'000'000;

}  // namespace

std::expected<SwapStep, Error> detail::swap_step_general(const U160& sqrt_ratio_current_x96,
                                                         const U160& sqrt_ratio_target_x96, u128 liquidity,
                                                         const I256& amount_remaining, std::uint64_t fee_pips) {
  const U160& current = sqrt_ratio_current_x96;
  const U160& target = sqrt_ratio_target_x96;
  const bool zero_for_one = current >= target;
  const bool exact_in = !amount_remaining.is_negative();
  const U256 fee = fee_pips;
  const U256 fee_complement = U256(PIPS) - fee;  // wraps modulo 2^256 for a fee above the whole amount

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
    const U256 remaining_less_fee = KVQ_TRY(mul_div(remaining, fee_complement, U256(PIPS)));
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

// The general path's values, each from operands known to be narrow. Where the general
// path keeps a token1 amount to the target instead of recomputing it, the value is the
// same either way, and recomputing it costs no division.
std::optional<detail::NarrowStep> detail::swap_step_narrow(const U160& sqrt_ratio_current_x96,
                                                           const U160& sqrt_ratio_target_x96, u128 liquidity,
                                                           const I256& amount_remaining, std::uint64_t fee_pips) {
  const auto& c = sqrt_ratio_current_x96.value().limbs;
  const auto& t = sqrt_ratio_target_x96.value().limbs;
  const bool exact_in = !amount_remaining.is_negative();
  const U256 magnitude = amount_remaining.unsigned_abs();
  if ((c[2] | t[2]) != 0 || !magnitude.fits_u128() || liquidity == 0 || fee_pips >= PIPS) return std::nullopt;
  const u128 current = sqrt_ratio_current_x96.value().low128();
  const u128 target = sqrt_ratio_target_x96.value().low128();
  if (current == 0 || target == 0) return std::nullopt;
  const u128 wanted = magnitude.low128();
  const bool zero_for_one = current >= target;
  const std::uint64_t fee_complement = PIPS - fee_pips;
  // Token0 is what the step pays in when the price falls, and takes out when it rises.
  const bool token0_limited = zero_for_one == exact_in;

  // What the step may pay in (after the fee) or take out; the former is below the
  // amount, so its quotient fits.
  const u128 limit = exact_in ? wideint::mul_div_to_u128(wanted, fee_complement, PIPS)->quot : wanted;
  if (exact_in && !(limit < wanted || (fee_pips == 0 && limit == wanted)))
    return std::nullopt;  // the general path stops the run
  const u128 gap = zero_for_one ? current - target : target - current;

  // Token0 is rounded up when paid in, token1 likewise; the amount to the target is
  // rounded the same way, and is the step's own amount when the target is reached. One
  // of 2^128 or more is out of the limit's reach.
  std::optional<u128> to_target;
  std::optional<Limbs<4>> liquidity_gap;  // liquidity * gap, where the amount to the target needed it
  bool reached;
  const std::optional<bool> clear =
      token0_limited ? amount0_clearly_within(current, target, gap, liquidity, limit) : std::nullopt;
  if (clear) {
    reached = *clear;
  } else {
    liquidity_gap = mul_128(liquidity, gap);
    to_target = token0_limited ? amount0_narrow(current, target, *liquidity_gap, zero_for_one)
                               : below_2_128(amount1_narrow(*liquidity_gap, !zero_for_one));
    reached = to_target && *to_target <= limit;
  }
  const std::optional<u128> next = reached          ? target
                                   : token0_limited ? price_after_amount0(current, liquidity, limit, exact_in)
                                                    : price_after_amount1(current, liquidity, limit, exact_in);
  if (!next) return std::nullopt;

  // The next price lies between the current one and the target.
  const u128 moved_by = zero_for_one ? current - *next : *next - current;
  // The limited token's amount where it is known without a division: the amount to the
  // target where that is reached; and where an output stops short, the whole amount
  // asked for. The price is then rounded past the one that takes out exactly that
  // amount, so the amount between it and the current price, rounded down, is at least
  // the amount asked for, and the cap below makes it that.
  const std::optional<u128> limited = reached ? to_target : exact_in ? std::nullopt : std::optional<u128>(wanted);
  // A step that reaches the target moves by the gap.
  const Limbs<4> liquidity_moved = reached && liquidity_gap ? *liquidity_gap : mul_128(liquidity, moved_by);
  const std::optional<u128> token0 =
      token0_limited && limited ? limited : amount0_narrow(current, *next, liquidity_moved, zero_for_one);
  const std::optional<u128> token1 =
      !token0_limited && limited ? limited : below_2_128(amount1_narrow(liquidity_moved, !zero_for_one));
  if (!token0 || !token1) return std::nullopt;
  const u128 amount_in = zero_for_one ? *token0 : *token1;
  const u128 amount_out = zero_for_one ? *token1 : *token0;
  const u128 taken_out = !exact_in && amount_out > wanted ? wanted : amount_out;

  // Paying in no more than the limit, below the amount: the rest of the amount is fee.
  if (exact_in && *next != target) return NarrowStep{*next, amount_in, taken_out, wanted - amount_in};
  const std::optional<u128> fee_amount = rounded(wideint::mul_div_to_u128(amount_in, fee_pips, fee_complement), true);
  if (!fee_amount) return std::nullopt;
  return NarrowStep{*next, amount_in, taken_out, *fee_amount};
}

std::optional<SwapStep> detail::swap_step_without_liquidity(const U160& sqrt_ratio_current_x96,
                                                            const U160& sqrt_ratio_target_x96, u128 liquidity,
                                                            const I256& amount_remaining, std::uint64_t fee_pips) {
  if (liquidity != 0 || fee_pips >= PIPS || amount_remaining.is_zero() || sqrt_ratio_current_x96.is_zero() ||
      sqrt_ratio_target_x96.is_zero())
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
