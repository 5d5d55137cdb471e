#pragma once
// The fee a swap pays, found by replaying the swap over the metrics collector's own
// picture of the pool (its price, tick, in-range liquidity and net liquidity per
// initialised tick) with the pool's swap-step math. The pool's swap result carries the
// amounts paid and received, not the fee, so the collector works it out this way
// before its picture moves to the state after the swap.
#include <map>
#include <optional>
#include <utility>

#include "kvq/sim/error_report.hpp"
#include "kvq/uniswap_v3/collector/metrics_collector.hpp"
#include "kvq/wideint/int128.hpp"
#include "kvq/wideint/int24.hpp"
#include "kvq/wideint/int256.hpp"
#include "kvq/wideint/uint160.hpp"
#include "kvq/wideint/uint256.hpp"

namespace kvq::uniswap_v3 {

using TickNets = std::map<wideint::I24, wideint::i128>;

// The sum of the fees of every step, in smallest units of the input token. No protocol
// fee is taken out, and nothing in the collector changes. Fails with the math's error
// ("T", "R", a swap-step error), with "LS" or "LA" when crossing a tick would take the
// liquidity out of range, and on a tick spacing that is not positive.
sim::Result<wideint::U256> compute_swap_fees(const UniswapV3MetricsCollector& collector, bool zero_for_one,
                                             const wideint::I256& amount_specified,
                                             const wideint::U160& sqrt_price_limit_x96);

// The next initialised tick (a key of `ticks`) at or below `tick` (lte) or above it,
// searched only within the 256-spaced-tick word the on-chain bitmap would search; the
// word's edge, not initialised, when none is there. `spacing` must be positive.
std::pair<wideint::I24, bool> next_initialized_tick_in_map(const TickNets& ticks, wideint::I24 tick,
                                                           wideint::I24 spacing, bool lte);
// The same search given `nearest`: the greatest key at or below `tick` (lte) or the
// least key above it, or none.
std::pair<wideint::I24, bool> next_initialized_tick_in_word(std::optional<wideint::I24> nearest, wideint::I24 tick,
                                                            wideint::I24 spacing, bool lte);

}  // namespace kvq::uniswap_v3
