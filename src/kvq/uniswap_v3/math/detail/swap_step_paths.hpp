#pragma once
// The two paths of compute_swap_step, apart so that they can be checked against each
// other: the general one, and the one for operands below 2^128, which computes the same
// values without the error plumbing of the general one's steps.
#include <cstdint>
#include <expected>
#include <optional>

#include "kvq/base/force_inline.hpp"
#include "kvq/uniswap_v3/math/detail/narrow_swap_step.hpp"
#include "kvq/uniswap_v3/math/error.hpp"
#include "kvq/uniswap_v3/math/swap_math.hpp"
#include "kvq/wideint/int128.hpp"
#include "kvq/wideint/int256.hpp"
#include "kvq/wideint/uint160.hpp"
#include "kvq/wideint/uint256.hpp"

namespace kvq::uniswap_v3::detail {

std::expected<SwapStep, Error> swap_step_general(const wideint::U160& sqrt_ratio_current_x96,
                                                 const wideint::U160& sqrt_ratio_target_x96, wideint::u128 liquidity,
                                                 const wideint::I256& amount_remaining, std::uint64_t fee_pips);

// Whether a step is over a stretch without liquidity: every amount to any price is zero,
// so the step reaches its target and pays nothing, whatever is left to swap. True for
// non-zero prices, a non-zero amount and a fee below the whole amount, where the general
// path can neither fail nor stop the run. Inline, so that the swap's loop passes such a
// stretch without a call.
KVQ_FORCE_INLINE inline bool steps_without_liquidity(const wideint::U160& sqrt_ratio_current_x96,
                                                     const wideint::U160& sqrt_ratio_target_x96,
                                                     wideint::u128 liquidity, const wideint::I256& amount_remaining,
                                                     std::uint64_t fee_pips) noexcept {
  return liquidity == 0 && fee_pips < PIPS && !amount_remaining.is_zero() && !sqrt_ratio_current_x96.is_zero() &&
         !sqrt_ratio_target_x96.is_zero();
}

// That step, its target and no amounts; nothing where the stretch has liquidity or the
// step is not given as above.
std::optional<SwapStep> swap_step_without_liquidity(const wideint::U160& sqrt_ratio_current_x96,
                                                    const wideint::U160& sqrt_ratio_target_x96, wideint::u128 liquidity,
                                                    const wideint::I256& amount_remaining, std::uint64_t fee_pips);

// The step where the narrow path gives none: over a stretch without liquidity, or by the
// general path.
std::expected<SwapStep, Error> swap_step_wide(const wideint::U160& sqrt_ratio_current_x96,
                                              const wideint::U160& sqrt_ratio_target_x96, wideint::u128 liquidity,
                                              const wideint::I256& amount_remaining, std::uint64_t fee_pips);

}  // namespace kvq::uniswap_v3::detail
