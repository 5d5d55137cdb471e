#pragma once
// The pool's checks of what an action asks before it touches the state: a position's
// range (the first thing every mint and burn does), a tick's place on the spacing (what
// initialising a tick requires) and a swap's price limit. Shared with the conversion of
// a user-level action and the build's judgement of a document's actions, so that what
// the pool refuses whatever its state is refused before the run, by the same rule.
#include <cstdint>
#include <optional>
#include <string_view>

#include "kvq/uniswap_v3/math/error.hpp"
#include "kvq/uniswap_v3/math/tick_math.hpp"
#include "kvq/uniswap_v3/types/tick_range.hpp"

namespace kvq::uniswap_v3 {

// The require text the pool refuses `range` with, in the order it checks: "TLU" for a
// lower bound not below the upper one, "TLM" for a lower bound below MIN_TICK, "TUM"
// for an upper bound above MAX_TICK; none for a range the pool takes.
constexpr std::optional<std::string_view> range_refusal(const TickRange& range) noexcept {
  if (range.lower >= range.upper) return require::TICK_LOWER_UPPER;
  if (range.lower < MIN_TICK) return require::TICK_LOWER_MIN;
  if (range.upper > MAX_TICK) return require::TICK_UPPER_MAX;
  return std::nullopt;
}

// What is left of `tick` over the spacing: a tick the pool initialises must leave 0.
// The spacing is not 0 (a pool is never built with it).
constexpr std::int32_t spacing_remainder(wideint::I24 tick, wideint::I24 spacing) noexcept {
  return tick.value() % spacing.value();
}

// Whether the pool takes `limit` as the price limit of a swap in the direction
// `zero_for_one` from the price `price`: strictly between the price and the end of
// the price range the swap moves towards. "SPL" when it does not.
inline std::optional<std::string_view> swap_limit_refusal(bool zero_for_one, const wideint::U160& limit,
                                                          const wideint::U160& price) noexcept {
  const bool taken =
      zero_for_one ? (limit < price && limit > MIN_SQRT_RATIO) : (limit > price && limit < MAX_SQRT_RATIO);
  if (taken) return std::nullopt;
  return require::SQRT_PRICE_LIMIT;
}

// The highest price a pool can hold: a swap that raises the price stops below its
// limit, and no limit reaches MAX_SQRT_RATIO.
inline constexpr wideint::U160 HIGHEST_POOL_PRICE = wrapping_sub(MAX_SQRT_RATIO, wideint::U160(1));

// The same at every price a pool can hold, MIN_SQRT_RATIO to HIGHEST_POOL_PRICE (a
// pool's recorded state may lie beyond the usable ticks' prices, where a swap through
// the last of its liquidity left it): refused from the price most favourable to the
// limit, the highest for a swap that lowers the price, the lowest otherwise.
inline std::optional<std::string_view> swap_limit_refusal_at_every_price(bool zero_for_one,
                                                                         const wideint::U160& limit) noexcept {
  return swap_limit_refusal(zero_for_one, limit, zero_for_one ? HIGHEST_POOL_PRICE : MIN_SQRT_RATIO);
}

}  // namespace kvq::uniswap_v3
