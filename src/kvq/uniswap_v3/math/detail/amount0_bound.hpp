#pragma once
// Whether a token0 amount stays within a limit, decided by multiplying back instead of
// dividing. A swap step that stops short of its target only needs to know that the
// amount to the target is out of reach, not the amount itself.
#include "kvq/wideint/int128.hpp"
#include "kvq/wideint/uint160.hpp"
#include "kvq/wideint/uint256.hpp"

namespace kvq::uniswap_v3::detail {

// get_amount0_delta(a, b, liquidity, round_up) <= limit, for non-zero prices.
inline bool amount0_delta_within(const wideint::U160& sqrt_ratio_ax96, const wideint::U160& sqrt_ratio_bx96,
                                 wideint::u128 liquidity, bool round_up, const wideint::U256& limit);

}  // namespace kvq::uniswap_v3::detail
