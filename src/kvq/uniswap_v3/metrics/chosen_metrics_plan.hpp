#pragma once
// Observing chosen fields that are all the pool's own, none an agent's, without keys:
// while the same fields are chosen, the values the evaluator answered them with, the
// inputs it kept on the way included, are worked out again straight from the
// collector, in its order and with its floating-point operations, and laid out as it
// laid them out. Any other choice, or any failure, is left to the evaluator.
#include <optional>
#include <vector>

#include "kvq/fields/observed_values.hpp"
#include "kvq/uniswap_v3/collector/metrics_collector.hpp"
#include "kvq/uniswap_v3/fields/pool_field.hpp"
#include "kvq/uniswap_v3/metrics/pool_metrics.hpp"

namespace kvq::uniswap_v3 {

class ChosenMetricsPlan {
 public:
  // The values of observing `chosen`, when they are the fields the plan was made for
  // and every value computes; none otherwise.
  std::optional<fields::ObservedValues> run(const UniswapV3MetricsCollector& collector,
                                            const ObservationContext& context, const fields::FieldSet& chosen);
  // Made from `answered`, the evaluator's observation of `chosen` on the same state,
  // whose values are those of `fields`, the pool's own, in their order; kept only
  // when running it gives the same values, to the bit. Otherwise the plan stays
  // empty and runs nothing.
  void make(const UniswapV3MetricsCollector& collector, const ObservationContext& context,
            const fields::FieldSet& chosen, std::vector<FieldUniswapV3> fields, const fields::ObservedValues& answered);

 private:
  void forget();

  std::vector<fields::SimulationField> chosen_;  // as they were chosen, the pool's and others
  std::vector<FieldUniswapV3> values_;           // the fields of the values, in the layout's order
  fields::LayoutPtr layout_;                     // none: no plan
};

}  // namespace kvq::uniswap_v3
