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

struct PoolCaches {
  // The integrated price variance summed last and, inside it, the duration of the block
  // the pool last updated in: shared by the LVR observation and the updates of the
  // pool's requests. Each was taken under one clock, which it recognises by address, and
  // is taken again only while the pool's state still holds the very bits it was taken
  // for. The address is enough: a pool is only ever run and observed under its own
  // simulator's clock, which the engine sets when it builds the simulator and never
  // changes in place after; a simulator moved elsewhere takes the clock to a new
  // address, which merely misses. A copy starts it empty: it runs under another clock.
  VarianceMemo variance_memo;
  // The buffers its requests gather their undo records in. A copy gets buffers of its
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

  PoolCaches() = default;
  PoolCaches(const PoolCaches& other)
      : undo_buffer(other.undo_buffer),
        owner_place(other.owner_place),
        holding_places(other.holding_places),
        observed_state_at(other.observed_state_at),
        executed_state_at(other.executed_state_at),
        metric_keys(other.metric_keys),
        metric_plan(other.metric_plan),
        chosen_metric_plan(other.chosen_metric_plan) {}
  PoolCaches& operator=(const PoolCaches&) = delete;
};

}  // namespace kvq::uniswap_v3
