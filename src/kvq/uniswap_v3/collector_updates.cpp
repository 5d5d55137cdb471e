#include "kvq/uniswap_v3/collector_updates.hpp"

namespace kvq::uniswap_v3 {

// The collector keeps no per-operation records yet: these accept every report.

sim::Result<std::vector<PositionRef>> record_swap(const PoolWriter&, const SwapReport&, const sim::ClockReading&) {
  return std::vector<PositionRef>{};
}

sim::Result<void> record_position_change(const PoolWriter&, const PositionChangeReport&, const sim::ClockReading&) {
  return {};
}

sim::Result<void> record_collect(const PoolWriter&, const CollectReport&) { return {}; }

}  // namespace kvq::uniswap_v3
