#pragma once
// Conversions between a tick and the Q64.96 square root of the price 1.0001^tick,
// bit-exact with the on-chain tick math.
#include <expected>

#include "kvq/uniswap_v3/math/error.hpp"
#include "kvq/wideint/int24.hpp"
#include "kvq/wideint/uint160.hpp"

namespace kvq::uniswap_v3 {

inline constexpr wideint::I24 MIN_TICK{-887272};
inline constexpr wideint::I24 MAX_TICK{887272};
// The square-root prices of MIN_TICK and MAX_TICK.
inline constexpr wideint::U160 MIN_SQRT_RATIO{4295128739ULL};
inline constexpr wideint::U160 MAX_SQRT_RATIO =
    *wideint::U160::try_from(wideint::U256::from_limbs(0x5d951d5263988d26ULL, 0xefd1fc6a50648849ULL, 0xfffd8963ULL, 0));

// The square-root price of `tick`; "T" when |tick| > 887272.
std::expected<wideint::U160, Error> get_sqrt_ratio_at_tick(wideint::I24 tick);
// The same for a tick known to lie in MIN_TICK ..= MAX_TICK, as a swap's clamped steps
// are: no failure to check.
wideint::U160 sqrt_ratio_at_tick_in_range(wideint::I24 tick);

// The greatest tick whose square-root price is at most `sqrt_price_x96`; "R" unless
// MIN_SQRT_RATIO <= sqrt_price_x96 < MAX_SQRT_RATIO.
std::expected<wideint::I24, Error> get_tick_at_sqrt_ratio(const wideint::U160& sqrt_price_x96);

}  // namespace kvq::uniswap_v3
