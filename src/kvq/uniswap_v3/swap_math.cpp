#include "kvq/uniswap_v3/swap_math.hpp"

#include <algorithm>
#include <optional>
#include <utility>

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

namespace {

// The fee on a step's input that leaves the rest to the price: the input times the fee
// over its complement, rounded up; nothing where it does not fit 128 bits.
[[gnu::always_inline]] inline std::optional<u128> fee_on_input(u128 amount_in, std::uint64_t fee_pips,
                                                               std::uint64_t fee_complement) noexcept {
  return detail::rounded(wideint::mul_div_to_u128(amount_in, fee_pips, fee_complement), true);
}

// A narrow step in one direction, exact input or output: each known at compile time, so
// that every rounding and every choice of token is fixed and the amounts stay in
// registers. Token0 is what the step pays in when the price falls, and takes out when it
// rises; it is rounded up when paid in, token1 likewise.
template <bool ZeroForOne, bool ExactIn>
struct NarrowDirection {
  static constexpr bool TOKEN0_LIMITED = ZeroForOne == ExactIn;

  static u128 distance(u128 from, u128 to) noexcept { return ZeroForOne ? from - to : to - from; }

  // The step once its next price and both tokens' amounts between it and the current one
  // are known. Paying in no more than the limit, below the amount, a step that stops
  // short leaves the rest of the amount as fee; otherwise the fee is on the input.
  [[gnu::always_inline]] static std::optional<detail::NarrowStep> finished(u128 next, bool reached, u128 token0,
                                                                           u128 token1, u128 wanted,
                                                                           std::uint64_t fee_pips,
                                                                           std::uint64_t fee_complement) noexcept {
    const u128 amount_in = ZeroForOne ? token0 : token1;
    const u128 amount_out = ZeroForOne ? token1 : token0;
    if constexpr (ExactIn) {
      if (!reached)
        return std::optional<detail::NarrowStep>(std::in_place, next, amount_in, amount_out, wanted - amount_in);
    }
    const std::optional<u128> fee_amount = fee_on_input(amount_in, fee_pips, fee_complement);
    if (!fee_amount) return std::nullopt;
    return std::optional<detail::NarrowStep>(std::in_place, next, amount_in,
                                             !ExactIn && amount_out > wanted ? wanted : amount_out, *fee_amount);
  }

  // The step whose limit falls short of the target: the price that the limit moves to,
  // and the amounts between it and the current price. An output asked for is the limited
  // token's amount: the price is rounded past the one that takes out exactly that
  // amount, so the amount between it and the current price, rounded down, is at least
  // the amount asked for, and the cap makes it that.
  [[gnu::noinline]] static std::optional<detail::NarrowStep> short_of_target(u128 current, u128 target, u128 liquidity,
                                                                             u128 limit, u128 wanted,
                                                                             std::uint64_t fee_pips,
                                                                             std::uint64_t fee_complement) noexcept {
    const std::optional<u128> next = TOKEN0_LIMITED ? detail::price_after_amount0(current, liquidity, limit, ExactIn)
                                                    : detail::price_after_amount1(current, liquidity, limit, ExactIn);
    if (!next) return std::nullopt;
    // The next price lies between the current one and the target.
    const detail::Limbs<4> liquidity_moved = detail::mul_128(liquidity, distance(current, *next));
    const std::optional<u128> token0 =
        TOKEN0_LIMITED && !ExactIn ? wanted : detail::amount0_narrow(current, *next, liquidity_moved, ZeroForOne);
    const std::optional<u128> token1 =
        !TOKEN0_LIMITED && !ExactIn ? wanted : detail::amount1_below_2_128(liquidity_moved, !ZeroForOne);
    if (!token0 || !token1) return std::nullopt;
    return finished(*next, *next == target, *token0, *token1, wanted, fee_pips, fee_complement);
  }

  // The amount to the target, rounded the same way, is the step's own amount when the
  // target is reached. Token0's takes a division, which a double-precision estimate
  // spares where it shows the target out of reach; one of 2^128 or more is out of reach.
  [[gnu::always_inline]] static std::optional<detail::NarrowStep> step(u128 current, u128 target, u128 liquidity,
                                                                       u128 limit, u128 wanted, std::uint64_t fee_pips,
                                                                       std::uint64_t fee_complement) noexcept {
    const u128 gap = distance(current, target);
    if constexpr (TOKEN0_LIMITED) {
      if (detail::amount0_clearly_within(current, target, gap, liquidity, limit) != false) {
        const detail::Limbs<4> liquidity_gap = detail::mul_128(liquidity, gap);
        const std::optional<u128> token0 = detail::amount0_narrow(current, target, liquidity_gap, ZeroForOne);
        if (token0 && *token0 <= limit) {
          const std::optional<u128> token1 = detail::amount1_below_2_128(liquidity_gap, !ZeroForOne);
          if (!token1) return std::nullopt;
          return finished(target, true, *token0, *token1, wanted, fee_pips, fee_complement);
        }
      }
    } else {
      const detail::Limbs<4> liquidity_gap = detail::mul_128(liquidity, gap);
      const std::optional<u128> token1 = detail::amount1_below_2_128(liquidity_gap, !ZeroForOne);
      if (token1 && *token1 <= limit) {
        const std::optional<u128> token0 = detail::amount0_narrow(current, target, liquidity_gap, ZeroForOne);
        if (!token0) return std::nullopt;
        return finished(target, true, *token0, *token1, wanted, fee_pips, fee_complement);
      }
    }
    return short_of_target(current, target, liquidity, limit, wanted, fee_pips, fee_complement);
  }
};

}  // namespace

// The general path's values, each from operands known to be narrow. Where the general
// path keeps a token1 amount to the target instead of recomputing it, the value is the
// same either way, and recomputing it costs no division.
std::optional<detail::NarrowStep> detail::swap_step_narrow(const U160& sqrt_ratio_current_x96,
                                                           const U160& sqrt_ratio_target_x96, u128 liquidity,
                                                           const I256& amount_remaining, std::uint64_t fee_pips) {
  const auto& c = sqrt_ratio_current_x96.value().limbs;
  const auto& t = sqrt_ratio_target_x96.value().limbs;
  // The amount's magnitude below 2^128: a negative amount's top limbs all ones, and its
  // low ones not all zero (that would be -2^128).
  const auto& a = amount_remaining.bits().limbs;
  const bool exact_in = (a[3] >> 63) == 0;
  const u128 low = amount_remaining.bits().low128();
  const bool narrow_amount = exact_in ? (a[2] | a[3]) == 0 : (a[2] & a[3]) == ~std::uint64_t{0} && low != 0;
  if ((c[2] | t[2]) != 0 || !narrow_amount || liquidity == 0 || fee_pips >= PIPS) return std::nullopt;
  const u128 current = sqrt_ratio_current_x96.value().low128();
  const u128 target = sqrt_ratio_target_x96.value().low128();
  if (current == 0 || target == 0) return std::nullopt;
  const std::uint64_t fee_complement = PIPS - fee_pips;
  const bool zero_for_one = current >= target;

  if (!exact_in) {
    // What the step may take out.
    const u128 wanted = 0 - low;
    return zero_for_one ? NarrowDirection<true, false>::step(current, target, liquidity, wanted, wanted, fee_pips,
                                                             fee_complement)
                        : NarrowDirection<false, false>::step(current, target, liquidity, wanted, wanted, fee_pips,
                                                              fee_complement);
  }
  // What the step may pay in after the fee: below the amount, so its quotient fits.
  const u128 limit = wideint::mul_div_to_u128(low, fee_complement, PIPS)->quot;
  if (!(limit < low || (fee_pips == 0 && limit == low))) return std::nullopt;  // the general path stops the run
  return zero_for_one
             ? NarrowDirection<true, true>::step(current, target, liquidity, limit, low, fee_pips, fee_complement)
             : NarrowDirection<false, true>::step(current, target, liquidity, limit, low, fee_pips, fee_complement);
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
