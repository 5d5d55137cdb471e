/*
 * Replays an observation of pool fields straight from the collector. The plan is the choice, the
 * value fields and the layout, which make stores together and then proves by a trial run against
 * the evaluator's answer. From then on run repeats that work while the same choice comes in, and
 * one value that fails to compute gives up the whole result.
 */
#include "kvq/uniswap_v3/metrics/chosen_metrics_plan.hpp"

#include <algorithm>

#include "kvq/uniswap_v3/metrics/pool_figures.hpp"
#include "kvq/uniswap_v3/metrics/pool_metrics_plan.hpp"

namespace kvq::uniswap_v3 {

std::optional<fields::ObservedValues> ChosenMetricsPlan::run(const UniswapV3MetricsCollector& collector,
                                                             const ObservationContext& context,
                                                             const fields::FieldSet& chosen) {
  // A forgotten plan has an empty chosen_, which an empty choice would equal, so the layout tells
  // whether a plan exists.
  if (!layout_ || !std::ranges::equal(chosen, chosen_)) return std::nullopt;
  PoolFigures pool(collector, context);
  fields::ObservedNumbers numbers;
  numbers.reserve(values_.size());
  for (const FieldUniswapV3& field : values_) {
    const MetricValue v = pool.value(field);
    if (!v) return std::nullopt;
    numbers.push_back_f64(*v);
  }
  return fields::ObservedValues(layout_, std::move(numbers));
}

void ChosenMetricsPlan::forget() {
  chosen_.clear();
  values_.clear();
  layout_ = nullptr;
}

void ChosenMetricsPlan::make(const UniswapV3MetricsCollector& collector, const ObservationContext& context,
                             const fields::FieldSet& chosen, std::vector<FieldUniswapV3> fields,
                             const fields::ObservedValues& answered) {
  forget();
  if (fields.size() != answered.size()) return;
  chosen_.assign(chosen.begin(), chosen.end());
  values_ = std::move(fields);
  layout_ = answered.layout();
  // The trial goes through run itself, which reads all three members, so they are set before it.
  const std::optional<fields::ObservedValues> planned = run(collector, context, chosen);
  if (!planned || !same_bits(planned->numbers(), answered.numbers())) forget();
}

}  // namespace kvq::uniswap_v3
