#pragma once
// The pool's check of a position's range, the first thing every mint and burn does:
// shared with the build's judgement of a document's actions, so that a range the pool
// refuses whatever its state is refused before the run, by the same rule.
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

}  // namespace kvq::uniswap_v3
