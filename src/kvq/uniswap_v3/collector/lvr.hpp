#pragma once
// Loss versus rebalancing. The pool keeps an exponentially weighted moving average of
// its squared block returns (annualised, a variance), updated with the pool price after
// every swap, mint and burn; each position accrues 0.25 × √P × the time integral of the
// squared average × the liquidity it had in range. Time is counted in whole seconds and
// years of 365 days.
#include <bit>
#include <cstdint>

#include "kvq/sim/simulation_time.hpp"
#include "kvq/uniswap_v3/collector/metrics_collector.hpp"

namespace kvq::uniswap_v3 {

inline constexpr double kEwmaDecay = 0.94;
// 1 − 0.94 as a double: 0.06000000000000005, not the double nearest 0.06.
inline constexpr double kEwmaWeight = 1.0 - kEwmaDecay;
inline constexpr double kSecondsPerYear = 31'536'000.0;
inline constexpr double kLvrFactor = 0.25;

// The duration of the block a pool's state was last updated in, kept with the state
// that update left: a further update in the same block (a block's later swaps, mints
// and burns) takes it rather than dating the block and the one before again. Taken only
// while the state holds those very bits under the same clock, as `VarianceMemo` is.
struct BlockDurationMemo {
  const sim::SimulationTime* time = nullptr;
  ProtocolLvr after{};
  std::int64_t seconds = 0;
};

// Whether two LVR states hold the same bits: a NaN equals the same NaN, 0 differs from −0.
inline bool same_bits(const ProtocolLvr& a, const ProtocolLvr& b) {
  const auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
  return a.last_block == b.last_block && bits(a.last_price) == bits(b.last_price) &&
         bits(a.last_price_before) == bits(b.last_price_before) &&
         bits(a.current_vol_delta) == bits(b.current_vol_delta) && bits(a.volatility) == bits(b.volatility);
}

// The magnitude of `seconds` in years.
inline double years(std::int64_t seconds) {
  const std::uint64_t magnitude =
      seconds < 0 ? 0 - static_cast<std::uint64_t>(seconds) : static_cast<std::uint64_t>(seconds);
  return static_cast<double>(magnitude) / kSecondsPerYear;
}

// The clock's block's duration in seconds: its timestamp minus the one before (0 for
// block 0), fractions of a second dropped from each.
std::int64_t block_seconds(const sim::ClockReading& clock);

// Moves the average on to `block`, a block after the state's last one: the last block's
// squared return taken in, then decayed once for every block between. Returns the price
// the block's returns are measured from (the last block's last price).
double start_block(ProtocolLvr& state, std::uint64_t block);

// Takes the pool price `price` at the clock's block into the average; returns the
// block's duration in seconds. A block of zero duration carries no variance: its
// squared return counts as 0 rather than dividing by a zero time. `memo`: the pool's,
// consulted and kept; none: the duration is worked out afresh. Inline, as every swap
// makes it: a block's later updates need neither call.
inline std::int64_t update_ewma_volatility(ProtocolLvr& state, const sim::ClockReading& clock, double price,
                                           BlockDurationMemo* memo = nullptr) {
  const std::uint64_t block = clock.block();
  const bool known =
      memo != nullptr && memo->time == &clock.time() && state.last_block == block && same_bits(memo->after, state);
  const std::int64_t dt = known ? memo->seconds : block_seconds(clock);
  const double reference = block != state.last_block ? start_block(state, block) : state.last_price_before;
  state.last_price = price;
  const double change = price / reference - 1.0;
  state.current_vol_delta = dt == 0 ? 0.0 : change * change / years(dt);
  state.last_block = block;
  if (memo != nullptr) *memo = {&clock.time(), state, dt};
  return dt;
}

// A sum of `integrated_variance` already taken for one record over one clock. A quiet
// pool is observed block after block with the same record; the memo lets each
// observation add its new steps instead of summing again from the pool's last update
// (quadratic over a long quiet stretch). The steps are added in the same order, so the
// result is the same to the bit.
struct VarianceMemo {
  const sim::SimulationTime* time = nullptr;
  ProtocolLvr record{};
  std::uint64_t steps = 0;  // steps summed so far; 0: nothing to reuse
  double average = 0.0;
  double sum = 0.0;
  sim::UtcTime previous{};
  BlockDurationMemo duration{};  // kept apart from the sums: a new sum leaves it
};

// The time integral of the squared average from `state.last_block` over the blocks up
// to `block` (one step more than their distance). Reads the state only.
double integrated_variance(const ProtocolLvr& state, const sim::SimulationTime& time, std::uint64_t block);
// The same, continuing from `memo` where it holds the first steps of this sum.
double integrated_variance(const ProtocolLvr& state, const sim::SimulationTime& time, std::uint64_t block,
                           VarianceMemo& memo);

// What every position accrues in one request, per unit of active liquidity before the
// factor: √P × I at the pool's last price P, I integrated up to the block before the
// clock's. Nothing accrues within the block of the pool's last update. `memo`: the
// pool's sums so far, continued where they hold this one's first steps.
struct LvrStep {
  bool accrues = false;
  double rate = 0.0;
};
// The step in a block other than the pool's last update's.
LvrStep accruing_lvr_step(const ProtocolLvr& pool, const sim::ClockReading& clock, VarianceMemo* memo);
// Inline, as a block's later requests accrue nothing and every swap asks.
inline LvrStep lvr_step(const ProtocolLvr& pool, const sim::ClockReading& clock, VarianceMemo* memo = nullptr) {
  if (clock.block() == pool.last_block) return {};
  return accruing_lvr_step(pool, clock, memo);
}

// Accrues the position's loss at its old active liquidity, then takes
// `active_liquidity` as its new one. Inline: a swap makes it for every position.
inline void update_position_lvr(PositionLvr& position, const LvrStep& step, double active_liquidity) {
  // No liquidity in range loses nothing, even after a variance too large for a double
  // (whose product with 0 would be NaN).
  if (step.accrues && position.active_liquidity != 0.0)
    position.lvr += step.rate * position.active_liquidity * kLvrFactor;
  position.active_liquidity = active_liquidity;
}

}  // namespace kvq::uniswap_v3
