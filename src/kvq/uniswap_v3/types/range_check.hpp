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

// The ticks a position may use at `spacing` (not 0): the multiples of it within
// MIN_TICK..MAX_TICK, from the lowest to the highest.
constexpr TickRange usable_ticks(wideint::I24 spacing) noexcept {
  const std::int32_t step = spacing.value() < 0 ? -spacing.value() : spacing.value();
  const std::int32_t end = MAX_TICK.value() / step * step;
  return TickRange{wideint::I24(-end), wideint::I24(end)};
}

// The same at every price the usable ticks span: refused from the price most
// favourable to the limit, the highest for a swap that lowers the price, the lowest
// otherwise. A pool leaves that span only by a swap through the last of its liquidity.
inline std::optional<std::string_view> swap_limit_refusal_in_usable_range(bool zero_for_one, const wideint::U160& limit,
                                                                          wideint::I24 spacing) noexcept {
  const TickRange usable = usable_ticks(spacing);
  const auto widest = get_sqrt_ratio_at_tick(zero_for_one ? usable.upper : usable.lower);
  return swap_limit_refusal(zero_for_one, limit, *widest);
}

}  // namespace kvq::uniswap_v3
