#pragma once
// The swap step for prices, liquidity and amounts below 2^128, the common case, on
// 128-bit values. Inline, so that the swap's loop takes the step's price and amounts
// from registers rather than through memory, and calls nothing for a step that reaches
// its target.
#include <cstdint>
#include <optional>

#include "kvq/base/expects.hpp"
#include "kvq/base/force_inline.hpp"
#include "kvq/uniswap_v3/math/detail/narrow_step_math.hpp"
#include "kvq/uniswap_v3/math/swap_math.hpp"
#include "kvq/wideint/int128.hpp"
#include "kvq/wideint/int256.hpp"
#include "kvq/wideint/u128_quotient.hpp"
#include "kvq/wideint/uint160.hpp"
#include "kvq/wideint/uint256.hpp"

namespace kvq::uniswap_v3::detail {

using wideint::u128;

// A step of the narrow path, its price and amounts below 2^128.
struct NarrowStep {
  wideint::u128 sqrt_ratio_next_x96;
  wideint::u128 amount_in;
  wideint::u128 amount_out;
  wideint::u128 fee_amount;

  SwapStep widened() const noexcept {
    return SwapStep{wideint::U160::from_u128(sqrt_ratio_next_x96), wideint::U256::from_u128(amount_in),
                    wideint::U256::from_u128(amount_out), wideint::U256::from_u128(fee_amount)};
  }
};

// A whole amount in the fee's millionths.
inline constexpr std::uint64_t PIPS = 1'000'000;

// The fee on a step's input that leaves the rest to the price: the input times the fee
// over its complement, rounded up; nothing where it does not fit 128 bits.
KVQ_FORCE_INLINE inline std::optional<u128> fee_on_input(u128 amount_in, std::uint64_t fee_pips,
                                                         std::uint64_t fee_complement) noexcept {
  return rounded(wideint::mul_div_to_u128(amount_in, fee_pips, fee_complement), true);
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
  KVQ_FORCE_INLINE static std::optional<NarrowStep> finished(u128 next, bool reached, u128 token0, u128 token1,
                                                             u128 wanted, std::uint64_t fee_pips,
                                                             std::uint64_t fee_complement) noexcept {
    const u128 amount_in = ZeroForOne ? token0 : token1;
    const u128 amount_out = ZeroForOne ? token1 : token0;
    if constexpr (ExactIn) {
      if (!reached) return std::optional<NarrowStep>(std::in_place, next, amount_in, amount_out, wanted - amount_in);
    }
    const std::optional<u128> fee_amount = fee_on_input(amount_in, fee_pips, fee_complement);
    if (!fee_amount) return std::nullopt;
    return std::optional<NarrowStep>(std::in_place, next, amount_in,
                                     !ExactIn && amount_out > wanted ? wanted : amount_out, *fee_amount);
  }

  // The step whose limit falls short of the target: the price that the limit moves to,
  // and the amounts between it and the current price. An output asked for is the limited
  // token's amount: the price is rounded past the one that takes out exactly that
  // amount, so the amount between it and the current price, rounded down, is at least
  // the amount asked for, and the cap makes it that.
  [[gnu::noinline]] static std::optional<NarrowStep> short_of_target(u128 current, u128 target, u128 liquidity,
                                                                     u128 limit, u128 wanted, std::uint64_t fee_pips,
                                                                     std::uint64_t fee_complement) noexcept {
    const std::optional<u128> next = TOKEN0_LIMITED ? price_after_amount0(current, liquidity, limit, ExactIn)
                                                    : price_after_amount1(current, liquidity, limit, ExactIn);
    if (!next) return std::nullopt;
    // The next price lies between the current one and the target.
    const Limbs<4> liquidity_moved = mul_128_mostly_narrow(liquidity, distance(current, *next));
    const std::optional<u128> token0 =
        TOKEN0_LIMITED && !ExactIn ? wanted : amount0_narrow(current, *next, liquidity_moved, ZeroForOne);
    const std::optional<u128> token1 =
        !TOKEN0_LIMITED && !ExactIn ? wanted : amount1_below_2_128(liquidity_moved, !ZeroForOne);
    if (!token0 || !token1) return std::nullopt;
    return finished(*next, *next == target, *token0, *token1, wanted, fee_pips, fee_complement);
  }

  // The amount to the target, rounded the same way, is the step's own amount when the
  // target is reached. Token0's takes a division, which a double-precision estimate
  // spares where it shows the target out of reach; one of 2^128 or more is out of reach.
  KVQ_FORCE_INLINE static std::optional<NarrowStep> step(u128 current, u128 target, u128 liquidity, u128 limit,
                                                         u128 wanted, std::uint64_t fee_pips,
                                                         std::uint64_t fee_complement) noexcept {
    const u128 gap = distance(current, target);
    if constexpr (TOKEN0_LIMITED) {
      if (amount0_clearly_within(current, target, gap, liquidity, limit) != false) {
        const Limbs<4> liquidity_gap = mul_128_mostly_narrow(liquidity, gap);
        const std::optional<u128> token0 = amount0_narrow(current, target, liquidity_gap, ZeroForOne);
        if (token0 && *token0 <= limit) {
          const std::optional<u128> token1 = amount1_below_2_128(liquidity_gap, !ZeroForOne);
          if (!token1) return std::nullopt;
          return finished(target, true, *token0, *token1, wanted, fee_pips, fee_complement);
        }
      }
    } else {
      const Limbs<4> liquidity_gap = mul_128_mostly_narrow(liquidity, gap);
      const std::optional<u128> token1 = amount1_below_2_128(liquidity_gap, !ZeroForOne);
      if (token1 && *token1 <= limit) {
        const std::optional<u128> token0 = amount0_narrow(current, target, liquidity_gap, ZeroForOne);
        if (!token0) return std::nullopt;
        return finished(target, true, *token0, *token1, wanted, fee_pips, fee_complement);
      }
    }
    return short_of_target(current, target, liquidity, limit, wanted, fee_pips, fee_complement);
  }
};

// The step when both prices, the liquidity and the amount's magnitude are non-zero and
// below 2^128, the fee is below the whole amount, and the step's price and amounts are
// below 2^128 too; nothing otherwise, or where the general path fails or stops the run.
// These are the general path's values, each from operands known to be narrow. Where the
// general path keeps a token1 amount to the target instead of recomputing it, the value
// is the same either way, and recomputing it costs no division.
//
// `ExactIn` names the amount's sign, as a swap's loop knows it once for every step; an
// amount of the other sign is not narrow here, and takes the general path, which gives
// the same step. `Prechecked`: the caller has checked, once for all its steps, that both
// prices are non-zero and the fee below the whole amount.
template <bool ExactIn, bool Prechecked = false>
KVQ_FORCE_INLINE inline std::optional<NarrowStep> swap_step_narrow_signed(const wideint::U160& sqrt_ratio_current_x96,
                                                                          const wideint::U160& sqrt_ratio_target_x96,
                                                                          u128 liquidity,
                                                                          const wideint::I256& amount_remaining,
                                                                          std::uint64_t fee_pips) {
  const auto& c = sqrt_ratio_current_x96.value().limbs;
  const auto& t = sqrt_ratio_target_x96.value().limbs;
  // The amount's magnitude below 2^128: a negative amount's top limbs all ones, and its
  // low ones not all zero (that would be -2^128).
  const auto& a = amount_remaining.bits().limbs;
  const u128 low = amount_remaining.bits().low128();
  const bool narrow_amount = ExactIn ? (a[2] | a[3]) == 0 : (a[2] & a[3]) == ~std::uint64_t{0} && low != 0;
  if ((c[2] | t[2]) != 0 || !narrow_amount || liquidity == 0) return std::nullopt;
  const u128 current = sqrt_ratio_current_x96.value().low128();
  const u128 target = sqrt_ratio_target_x96.value().low128();
  if constexpr (Prechecked) {
    KVQ_EXPECTS(fee_pips < PIPS && current != 0 && target != 0);
  } else if (fee_pips >= PIPS || current == 0 || target == 0) {
    return std::nullopt;
  }
  const std::uint64_t fee_complement = PIPS - fee_pips;
  const bool zero_for_one = current >= target;

  if constexpr (!ExactIn) {
    // What the step may take out.
    const u128 wanted = 0 - low;
    return zero_for_one ? NarrowDirection<true, false>::step(current, target, liquidity, wanted, wanted, fee_pips,
                                                             fee_complement)
                        : NarrowDirection<false, false>::step(current, target, liquidity, wanted, wanted, fee_pips,
                                                              fee_complement);
  } else {
    // What the step may pay in after the fee: below the amount, so its quotient fits.
    const u128 limit = wideint::mul_div_to_u128(low, fee_complement, PIPS)->quot;
    if (!(limit < low || (fee_pips == 0 && limit == low))) return std::nullopt;  // the general path stops the run
    return zero_for_one
               ? NarrowDirection<true, true>::step(current, target, liquidity, limit, low, fee_pips, fee_complement)
               : NarrowDirection<false, true>::step(current, target, liquidity, limit, low, fee_pips, fee_complement);
  }
}

// The same for an amount of either sign.
KVQ_FORCE_INLINE inline std::optional<NarrowStep> swap_step_narrow(const wideint::U160& sqrt_ratio_current_x96,
                                                                   const wideint::U160& sqrt_ratio_target_x96,
                                                                   u128 liquidity,
                                                                   const wideint::I256& amount_remaining,
                                                                   std::uint64_t fee_pips) {
  return amount_remaining.is_negative() ? swap_step_narrow_signed<false>(sqrt_ratio_current_x96, sqrt_ratio_target_x96,
                                                                         liquidity, amount_remaining, fee_pips)
                                        : swap_step_narrow_signed<true>(sqrt_ratio_current_x96, sqrt_ratio_target_x96,
                                                                        liquidity, amount_remaining, fee_pips);
}

}  // namespace kvq::uniswap_v3::detail
