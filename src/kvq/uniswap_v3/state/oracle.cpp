#include "kvq/uniswap_v3/state/oracle.hpp"

#include "kvq/uniswap_v3/math/detail/accumulator_math.hpp"
#include "kvq/wideint/division.hpp"

namespace kvq::uniswap_v3 {

namespace {

using detail::add56;
using detail::kMask160;
using detail::mul56;
using detail::sub56;

wideint::U160 add160(const wideint::U256& a, const wideint::U256& b) {
  return *wideint::U160::try_from((a + b) & kMask160);
}

// Whether `a` comes at or before `b`, both read as times at or before `time`: a value
// above `time` is one from before the last 2^32-second wrap.
bool at_or_before(std::uint32_t time, std::uint32_t a, std::uint32_t b) {
  if (a <= time && b <= time) return a <= b;
  constexpr std::uint64_t kWrap = std::uint64_t{1} << 32;
  const std::uint64_t a_unwrapped = a > time ? a : a + kWrap;
  const std::uint64_t b_unwrapped = b > time ? b : b + kWrap;
  return a_unwrapped <= b_unwrapped;
}

Observation slot(const ObservationArray& observations, std::uint32_t index) {
  const Observation* found = observations.map.find(static_cast<std::uint16_t>(index));
  return found ? *found : Observation{};
}

Cumulatives sums(const Observation& o) { return {o.tick_cumulative, o.seconds_per_liquidity_cumulative_x128}; }

// The sums at `target` from the observations around it: the tick sum's slope is taken
// per second first (truncated toward zero), the seconds-per-liquidity sum is scaled in
// one step.
Cumulatives interpolate(const Observation& before, const Observation& after, std::uint32_t target) {
  if (target == before.block_timestamp) return sums(before);
  if (target == after.block_timestamp) return sums(after);
  const std::uint32_t span = after.block_timestamp - before.block_timestamp;
  const std::uint32_t into = target - before.block_timestamp;
  const std::int64_t tick_slope = sub56(after.tick_cumulative, before.tick_cumulative) / std::int64_t{span};
  const wideint::U256 spl_gain =
      (wideint::U256(after.seconds_per_liquidity_cumulative_x128) - before.seconds_per_liquidity_cumulative_x128) &
      kMask160;
  return {add56(before.tick_cumulative, mul56(tick_slope, into)),
          add160(before.seconds_per_liquidity_cumulative_x128, spl_gain * wideint::U256(into) / wideint::U256(span))};
}

// Bisects the ring from its oldest slot to its newest for the two neighbouring
// observations around `target`, skipping slots not yet written.
Cumulatives search(const ObservationArray& observations, std::uint32_t time, std::uint32_t target, std::uint16_t index,
                   std::uint16_t cardinality) {
  std::int64_t lo = (index + 1) % cardinality;
  std::int64_t hi = lo + cardinality - 1;
  while (lo <= hi) {
    const std::int64_t mid = (lo + hi) / 2;
    const Observation before = slot(observations, static_cast<std::uint32_t>(mid % cardinality));
    if (!before.initialized) {
      lo = mid + 1;
      continue;
    }
    const Observation after = slot(observations, static_cast<std::uint32_t>((mid + 1) % cardinality));
    const bool target_at_or_after = at_or_before(time, before.block_timestamp, target);
    if (target_at_or_after && at_or_before(time, target, after.block_timestamp))
      return interpolate(before, after, target);
    if (target_at_or_after)
      lo = mid + 1;
    else
      hi = mid - 1;
  }
  kvq::panic("no two oracle observations surround the target time");
}

}  // namespace

Observation transform(const Observation& last, std::uint32_t time, wideint::I24 tick, wideint::u128 liquidity) {
  const std::uint32_t elapsed = time - last.block_timestamp;
  const wideint::U256 per_liquidity =
      (wideint::U256(elapsed) << 128) / wideint::U256::from_u128(liquidity == 0 ? 1 : liquidity);
  return Observation{time, add56(last.tick_cumulative, std::int64_t{tick.value()} * std::int64_t{elapsed}),
                     add160(last.seconds_per_liquidity_cumulative_x128, per_liquidity), true};
}

std::expected<Cumulatives, Error> observe_single(const ObservationArray& observations, std::uint32_t time,
                                                 std::uint32_t seconds_ago, wideint::I24 tick, std::uint16_t index,
                                                 wideint::u128 liquidity, std::uint16_t cardinality) {
  const std::uint32_t target = time - seconds_ago;
  const Observation newest = slot(observations, index);
  if (at_or_before(time, newest.block_timestamp, target))
    return sums(newest.block_timestamp == target ? newest : transform(newest, target, tick, liquidity));
  // A ring without slots is a broken stored state: the run stops instead of dividing by zero.
  if (cardinality == 0) kvq::panic(kvq::kRemainderByZero);
  Observation oldest = slot(observations, (index + 1u) % cardinality);
  if (!oldest.initialized) oldest = slot(observations, 0);
  if (!at_or_before(time, oldest.block_timestamp, target))
    return std::unexpected(Error::require_failed(require::OBSERVATION_TOO_OLD));
  return search(observations, time, target, index, cardinality);
}

}  // namespace kvq::uniswap_v3
