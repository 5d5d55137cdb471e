#pragma once
// The price oracle: a ring of observations, each holding running sums of the tick and
// of seconds per unit of in-range liquidity up to a block time. The cursor (newest
// slot, slots in use, slots to use once the ring wraps) lives in slot0; absent slots
// read as the zero observation. Tick sums wrap at 2^56, seconds-per-liquidity sums at
// 2^160, elapsed time at 2^32, as in the contract.
//
// The operations work on any recorded view of the slot map: the pool state's or a bare
// map with a log of its own (while a pool is assembled).
#include <cstdint>
#include <expected>
#include <string_view>
#include <utility>

#include "kvq/base/panic.hpp"
#include "kvq/uniswap_v3/math/error.hpp"
#include "kvq/uniswap_v3/state/pool_state.hpp"
#include "kvq/wideint/int128.hpp"
#include "kvq/wideint/int24.hpp"
#include "kvq/wideint/uint160.hpp"

namespace kvq::uniswap_v3 {

// `last` moved forward to time `time` with tick `tick` and liquidity `liquidity`
// (a liquidity of 0 counts as 1).
Observation transform(const Observation& last, std::uint32_t time, wideint::I24 tick, wideint::u128 liquidity);

namespace require {
// A past time older than the oldest observation in the ring.
inline constexpr std::string_view OBSERVATION_TOO_OLD = "OLD";
}  // namespace require

struct OracleCursor {
  std::uint16_t index = 0;
  std::uint16_t cardinality = 0;
  friend bool operator==(const OracleCursor&, const OracleCursor&) = default;
};

struct Cumulatives {
  std::int64_t tick_cumulative = 0;
  wideint::U160 seconds_per_liquidity_cumulative_x128;
  friend bool operator==(const Cumulatives&, const Cumulatives&) = default;
};

// A fresh ring at `time`: slot 0 written; cardinality and cardinality next 1.
template <class SlotsView>
std::pair<std::uint16_t, std::uint16_t> initialize_observations(const SlotsView& slots, std::uint32_t time) {
  slots.insert(0, Observation{time, 0, {}, true});
  return {1, 1};
}

// Writes the observation of a new block time after slot `index`, growing the ring to
// `cardinality_next` when the cursor is at its end; at most one observation per block
// time. Returns the new cursor.
template <class SlotsView>
OracleCursor write_observation(const SlotsView& slots, OracleCursor cursor, std::uint32_t time, wideint::I24 tick,
                               wideint::u128 liquidity, std::uint16_t cardinality_next) {
  const Observation* found = slots.find(cursor.index);
  const Observation last = found ? *found : Observation{};
  if (last.block_timestamp == time) return cursor;
  const std::uint16_t cardinality = cardinality_next > cursor.cardinality && cursor.index == cursor.cardinality - 1
                                        ? cardinality_next
                                        : cursor.cardinality;
  // A ring without slots is a broken stored state: the run stops instead of dividing by zero.
  if (cardinality == 0) kvq::panic(kvq::kRemainderByZero);
  const auto index = static_cast<std::uint16_t>((cursor.index + 1) % cardinality);
  slots.insert(index, transform(last, time, tick, liquidity));
  return {index, cardinality};
}

// The sums at `time` (zero seconds ago). The newest slot is moved forward to `time`
// when it is older (created first when absent), so a later write in the same block
// adds nothing.
template <class SlotsView>
Cumulatives observe_now(const SlotsView& slots, std::uint32_t time, wideint::I24 tick, std::uint16_t index,
                        wideint::u128 liquidity) {
  if (slots.find(index) == nullptr) slots.insert(index, Observation{});
  const Observation last = *slots.find(index);
  if (last.block_timestamp == time) return {last.tick_cumulative, last.seconds_per_liquidity_cumulative_x128};
  const Observation now = transform(last, time, tick, liquidity);
  slots.entry(index).set(now);
  return {now.tick_cumulative, now.seconds_per_liquidity_cumulative_x128};
}

// The sums `seconds_ago` before `time`, read from the ring without changing it. A target
// at or after the newest slot is the newest moved forward to it with `tick` and
// `liquidity`; an older one lies between two observations, found by bisection from the
// oldest slot (the one after `index`, or slot 0 while the ring has not yet wrapped), and
// both sums are interpolated linearly. A target before the oldest slot fails with "OLD".
// Times are compared relative to `time`, so a ring may straddle the 2^32-second wrap.
// The run stops on a stored ring the writes never produce: one with no slots, or one
// out of time order or with a gap, where no two observations surround the target.
std::expected<Cumulatives, Error> observe_single(const ObservationArray& observations, std::uint32_t time,
                                                 std::uint32_t seconds_ago, wideint::I24 tick, std::uint16_t index,
                                                 wideint::u128 liquidity, std::uint16_t cardinality);

}  // namespace kvq::uniswap_v3
