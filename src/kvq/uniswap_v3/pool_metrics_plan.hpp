#pragma once
// Observing every field of the pool, without keys: while the agents, their positions
// and the labels they carry keep the shape they had when the plan was made, each value
// is computed straight from the collector and written to its place in the layout that
// shape gives, in the order, and with the floating-point operations, of the evaluator.
// Any other shape, or any failure, is left to the evaluator.
#include <optional>
#include <vector>

#include "kvq/core/arc_str.hpp"
#include "kvq/core/eth_address.hpp"
#include "kvq/fields/observed_values.hpp"
#include "kvq/uniswap_v3/metrics_collector.hpp"
#include "kvq/uniswap_v3/pool_metrics.hpp"

namespace kvq::uniswap_v3 {

class AllMetricsPlan {
 public:
  // The values of observing everything, when the collector still has the plan's
  // shape and every value computes; none otherwise.
  std::optional<fields::ObservedValues> run(const UniswapV3MetricsCollector& collector,
                                            const ObservationContext& context) const;
  // Made for the collector's present shape from `answered`, the evaluator's observation
  // of everything on the same state; kept only when running it gives the same values
  // in the same number, to the bit. Otherwise the plan stays empty and runs nothing.
  void make(const UniswapV3MetricsCollector& collector, const ObservationContext& context,
            const fields::ObservedValues& answered);

 private:
  // One agent's shape: whose values, and which of them carry a label.
  struct AgentShape {
    core::ArcStr name;
    core::EthAddr address;
    std::vector<core::ArcStr> labels;                  // as the agent's labels list them
    std::vector<std::optional<core::ArcStr>> records;  // each position's label, in the positions' order
  };

  std::vector<AgentShape> agents_;
  fields::LayoutPtr layout_;  // none: no plan
};

}  // namespace kvq::uniswap_v3
