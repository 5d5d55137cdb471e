#pragma once
// What the pool tells its metrics collector after each operation. The pool calls these
// at fixed points of a swap, a mint or burn and a collect; the collector keeps its
// mirror of the pool (price, tick, in-range liquidity, net liquidity per initialised
// tick), volume and fee totals, the loss-versus-rebalancing state and one accounting
// record per (owner, range). Every change goes through the same change log as the
// pool's own, so a request that fails later is undone with it.
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "kvq/base/force_inline.hpp"
#include "kvq/core/arc_str.hpp"
#include "kvq/core/eth_address.hpp"
#include "kvq/fields/spot_prices.hpp"
#include "kvq/sim/error_report.hpp"
#include "kvq/sim/simulation_time.hpp"
#include "kvq/uniswap_v3/collector/metrics_collector.hpp"
#include "kvq/uniswap_v3/state/detail/nearby_find.hpp"
#include "kvq/uniswap_v3/state/pool_state.hpp"
#include "kvq/uniswap_v3/state/pool_writer.hpp"
#include "kvq/uniswap_v3/types/tick_range.hpp"
#include "kvq/wideint/int256.hpp"
#include "kvq/wideint/uint160.hpp"

namespace kvq::uniswap_v3 {

struct SwapReport {
  bool zero_for_one = false;
  wideint::I256 amount_specified;
  wideint::U160 sqrt_price_limit_x96;
  wideint::I256 amount0;  // > 0: into the pool
  wideint::I256 amount1;
  wideint::U160 sqrt_price_x96;  // after the swap
  wideint::I24 tick;
  wideint::u128 liquidity = 0;
  // The swap's fee (its steps' fees before the protocol's share) when the pool's loop
  // found that the collector's mirror stood where the pool did at every step: the same
  // price, tick, liquidity, fee and spacing at the start, the same next initialised tick
  // at each step and the same net liquidity at each crossing. Replaying over the mirror
  // would then take the same steps and find the same fee. Absent, the collector replays.
  std::optional<wideint::U256> fee;
};

// A position's owner, range and record, as the collector holds them: valid while no
// record is added to the collector (a swap and its refreshes add none). The positions of
// one owner share its `owner`. `owner_at`: the owner's place among the collector's
// owners, where the pool's own list of owners most likely has it too (both take an
// owner at its first position).
struct PositionRef {
  const core::EthAddr* owner = nullptr;
  const TickRange* range = nullptr;
  PoolWriter::Lent<PositionMetrics> record;
  std::size_t owner_at = 0;
};

// The positions a swap touched, kept with the swap: room for a few in place, so that
// most swaps take nothing from the heap for the list, and nothing to free for a swap
// that touches none.
using TouchedPositions = boost::container::small_vector<PositionRef, 16>;

// The pool's records of a range's lower and upper ticks (none for a tick without one).
struct RangeTicks {
  const Tick* lower = nullptr;
  const Tick* upper = nullptr;
};

// What a pool position earned in a refresh: `owed`, the fee growth inside its range since
// its checkpoint times its liquidity; `in_step`, whether its owner's record stood at the
// same checkpoint and liquidity before, and so earned the same.
struct EarnedFees {
  bool in_step = false;
  Pair<wideint::u128> owed;
};

enum class PositionDirection : std::uint8_t { Mint, Burn };

struct PositionChangeReport {
  PositionDirection direction = PositionDirection::Mint;
  std::optional<core::EthAddr> owner;
  TickRange range;
  wideint::u128 liquidity = 0;
  wideint::U256 amount0;
  wideint::U256 amount1;
  const Position* position = nullptr;  // the position after the change, when there is one
  std::optional<core::ArcStr> label;   // a mint's token id
};

struct CollectReport {
  core::EthAddr owner;
  TickRange range;
  wideint::u128 amount0 = 0;
  wideint::u128 amount1 = 0;
};

// A swap: its volume and fee (the report's, or else replayed over the collector's mirror
// before it moves), the mirror's new price, tick and liquidity, and the LVR state. Adds to
// `touched` the positions with liquidity whose range the price move touched (both ends
// inclusive), for the pool to refresh; the request's change log has room for those
// refreshes' writes. Fails with the fee replay's error, or with "Initial amount must be
// positive" when the input amount is negative.
sim::Result<void> record_swap(PoolWriter& state, const SwapReport& swap, const sim::ClockReading& clock,
                              TouchedPositions& touched);

// A mint or burn (a refresh is a burn of 0): the mirror's net liquidity at the two
// ticks, kept to the ticks the pool has initialised; the in-range liquidity; with an
// owner and a pool position, the owner's record (fees earned since its last update,
// liquidity, impermanent-loss tranches) and the mint's label; the LVR state. `spots`
// prices token1 in the numeraire for the tranches; without one (no oracle reachable)
// that price is NaN, and so are the realised losses it books.
sim::Result<void> record_position_change(PoolWriter& state, const PositionChangeReport& change,
                                         const sim::ClockReading& clock, const fields::SpotPrices* spots);

// A swap's refreshes of the positions it touched (each a burn of 0), made after
// `record_swap` in the same request: the mirror's nets and the owner's record as
// `record_position_change` would write them, without its LVR update. That update would
// write nothing: `record_swap` has just brought every position's LVR and the pool's
// average to this block, price and tick, and a refresh changes no liquidity. Nor does it
// open or close a tranche, so it needs no pool price; the numeraire's price, which a
// burn asks for even so, is asked once, by the first record.
class SwapRefresh {
 public:
  SwapRefresh(PoolWriter& state, const sim::ClockReading& clock, const fields::SpotPrices* spots);
  // The refresh of the touched position, as the pool has just written it; `ticks`: the
  // pool's records of its range's two ticks, as the pool's refresh found them; `earned`:
  // what the pool's refresh found the position earned, the owner's fees too when the
  // record was in step with it.
  sim::Result<void> record(const PositionRef& touched, const Position& position, const RangeTicks& ticks,
                           const EarnedFees& earned);
  // The same for a touched position whose owner's record the pool's refresh has brought
  // up to date with it (the record mirrored the position: the same liquidity, checkpoint
  // and tokens owed, and so earned the same fees).
  sim::Result<void> record_mirrored(const PositionRef& touched, const RangeTicks& ticks);

 private:
  using NetAt = decltype(UniswapV3MetricsCollector::ticks_liquidity_net)::const_iterator;
  // The mirror's entry at `tick` kept exactly where the pool has `pool_tick` initialised.
  void align_net(wideint::I24 tick, const Tick* pool_tick, NetAt& at);
  // The same where the mirror is found out of line with the pool (rarely).
  void realign_net(wideint::I24 tick, const Tick* pool_tick);
  // The mirror's entries at the range's two ticks, aligned so.
  void align_nets(const TickRange& range, const RangeTicks& ticks);
  // Asks the numeraire's price, the first time only.
  sim::Result<void> ask_spot();
  sim::Result<void> ask_first_spot();

  PoolWriter& state_;
  const sim::ClockReading& clock_;
  const fields::SpotPrices* spots_;
  std::optional<double> spot_;
  // The mirror's entries at the lower and upper ticks refreshed last, where the next
  // range's are looked for first.
  NetAt lower_at_;
  NetAt upper_at_;
};

// Inline, as a swap's refresh makes these for every position it touches, and almost
// always finds the mirror in line.

KVQ_FORCE_INLINE inline void SwapRefresh::align_net(wideint::I24 tick, const Tick* pool_tick, NetAt& at) {
  const bool kept = detail::find_nearby(state_.get().metrics_collector.ticks_liquidity_net, at, tick) != nullptr;
  const bool initialized = pool_tick != nullptr && pool_tick->initialized;
  if (kept != initialized) [[unlikely]]
    realign_net(tick, pool_tick);
}

KVQ_FORCE_INLINE inline void SwapRefresh::align_nets(const TickRange& range, const RangeTicks& ticks) {
  align_net(range.lower, ticks.lower, lower_at_);
  align_net(range.upper, ticks.upper, upper_at_);
}

KVQ_FORCE_INLINE inline sim::Result<void> SwapRefresh::ask_spot() {
  if (spot_) [[likely]]
    return {};
  return ask_first_spot();
}

KVQ_FORCE_INLINE inline sim::Result<void> SwapRefresh::record_mirrored(const PositionRef& touched,
                                                                       const RangeTicks& ticks) {
  align_nets(*touched.range, ticks);
  return ask_spot();
}

// A collect: what the pool paid counts as principal first, then as fees once the
// tokens still owed no longer cover the fees owed. Nothing for a position without a
// record. Never fails.
sim::Result<void> record_collect(PoolWriter& state, const CollectReport& collect);

}  // namespace kvq::uniswap_v3
