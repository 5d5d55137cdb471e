#pragma once
// What a pool object keeps from one of its requests or observations to the next, to make
// the next one cheaper. None of it is part of the pool's identity: it never enters the
// saved form (the pool writes its parameters alone) nor a comparison, and losing any of
// it changes no result, only the time the next call takes.
#include <cstddef>

#include "kvq/uniswap_v3/collector/lvr.hpp"
#include "kvq/uniswap_v3/metrics/chosen_metrics_plan.hpp"
#include "kvq/uniswap_v3/metrics/metric_key.hpp"
#include "kvq/uniswap_v3/metrics/pool_metrics_plan.hpp"
#include "kvq/uniswap_v3/state/pool_state_change.hpp"
#include "kvq/uniswap_v3/types/pair.hpp"

namespace kvq::uniswap_v3 {

// A memo taken under one clock, which it recognises by address: a copy of the pool
// runs under another simulator's clock, so the copy of a memo starts empty, and so does
// one assigned over it.
template <class Memo>
class ClockKeyedMemo {
 public:
  ClockKeyedMemo() = default;
  ClockKeyedMemo(const ClockKeyedMemo&) noexcept {}
  ClockKeyedMemo& operator=(const ClockKeyedMemo&) noexcept {
    memo_ = Memo{};
    return *this;
  }
  Memo& get() noexcept { return memo_; }
  const Memo& get() const noexcept { return memo_; }

 private:
  Memo memo_{};
};

// Each member's type says what a copy of the pool does with it, so that a copy of the
// whole is member by member.
struct PoolCaches {
  // The integrated price variance summed last and, inside it, the duration of the block
  // the pool last updated in: shared by the LVR observation and the updates of the
  // pool's requests. Each was taken under one clock, which it recognises by address, and
  // is taken again only while the pool's state still holds the very bits it was taken
  // for. The address is enough: a pool is only ever run and observed under its own
  // simulator's clock, which the engine sets when it builds the simulator and never
  // changes in place after; a simulator moved elsewhere takes the clock to a new
  // address, which merely misses.
  ClockKeyedMemo<VarianceMemo> variance_memo;
  // The buffers its requests gather their undo records in; a copy gets buffers of its
  // own rather than share them.
  KeptUndoBuffer undo_buffer;
  // Hints, kept by a copy (a wrong one costs a comparison, never a wrong answer): where
  // the last wallet its requests settled with stood in the address book and where that
  // wallet held the pool's two tokens; where the pool's state stood among the protocols'
  // at its last observation and at its last request.
  std::size_t owner_place = 0;
  Pair<std::size_t> holding_places{0, 1};
  std::size_t observed_state_at = 0;
  std::size_t executed_state_at = 0;
  // The fields its observations hand back, and how it observes everything and the
  // fields chosen last. Each serves only what it was made for (a key it has met, the
  // collector's shape, the same chosen fields), so a copy keeps them.
  MetricKeys metric_keys;
  AllMetricsPlan metric_plan;
  ChosenMetricsPlan chosen_metric_plan;
};

}  // namespace kvq::uniswap_v3
