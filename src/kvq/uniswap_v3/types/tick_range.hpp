#pragma once
// TickRange: the ticks a position spans, lower inclusive and upper exclusive.
#include "kvq/wideint/int24.hpp"

namespace kvq::uniswap_v3 {

struct TickRange {
  wideint::I24 lower;
  wideint::I24 upper;

  constexpr bool contains(wideint::I24 tick) const noexcept { return lower <= tick && tick < upper; }

  friend constexpr bool operator==(const TickRange&, const TickRange&) noexcept = default;
};

}  // namespace kvq::uniswap_v3
