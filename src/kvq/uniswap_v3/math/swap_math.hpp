#pragma once
// One step of a swap inside a stretch of constant liquidity, bit-exact with the
// on-chain swap math.
#include <cstdint>
#include <expected>

#include "kvq/uniswap_v3/math/error.hpp"
#include "kvq/wideint/int128.hpp"
#include "kvq/wideint/int256.hpp"
#include "kvq/wideint/uint160.hpp"
#include "kvq/wideint/uint256.hpp"

namespace kvq::uniswap_v3 {

struct SwapStep {
  wideint::U160 sqrt_ratio_next_x96;
  wideint::U256 amount_in;  // without the fee
  wideint::U256 amount_out;
  wideint::U256 fee_amount;  // in the input token

  friend constexpr bool operator==(const SwapStep&, const SwapStep&) noexcept = default;
};

// Moves from the current price towards the target, never past it, paying in at most
// `amount_remaining` (exact input, >= 0) or taking out at most its magnitude (exact
// output, < 0). `fee_pips` is in millionths of the input.
std::expected<SwapStep, Error> compute_swap_step(const wideint::U160& sqrt_ratio_current_x96,
                                                 const wideint::U160& sqrt_ratio_target_x96, wideint::u128 liquidity,
                                                 const wideint::I256& amount_remaining, std::uint64_t fee_pips);

}  // namespace kvq::uniswap_v3
