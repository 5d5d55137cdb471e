/*
 * Reuses the previous block's needs when the inputs they were worked out from have not changed.
 * For each block, `at` lists the consumers' current inputs, compares them with the kept ones, and
 * either refreshes just the next block or works everything out again and keeps the new inputs.
 */
#include "kvq/engine/run/requirements_memo.hpp"

#include <algorithm>
#include <utility>

#include "kvq/lang/condition.hpp"

namespace kvq::engine {

std::optional<sim::NextBlock> RequirementsMemo::list_inputs(std::span<sim::TxGeneratorPtr> generators,
                                                            const sim::ClockReading& clock) {
  inputs_.clear();
  sim::NextBlock next;
  for (sim::TxGeneratorPtr& generator : generators) {
    const sim::ObservableConsumer* consumer = std::as_const(*generator).as_observable_consumer();
    if (consumer == nullptr) continue;
    // `inputs_` may be only partly filled at this point, so the caller must neither compare nor
    // keep it when nothing is returned.
    if (!consumer->lists_requirements()) return std::nullopt;
    next = sim::min_optional_block(next, consumer->list_requirements(clock, inputs_));
  }
  return next;
}

bool RequirementsMemo::same_inputs(const lang::SealedParameters& parameters) const {
  // Parameters must be the same object with the same signature. Fields are compared by value and
  // conditions by address, both in listing order, so a mere change of order also counts as a
  // change.
  return kept_ && &kept_->parameters.internal() == &parameters.internal() &&
         kept_->parameters.signature() == parameters.signature() &&
         std::ranges::equal(
             inputs_.fields, kept_->fields,
             [](const fields::SimulationField* now, const fields::SimulationField& then) { return *now == then; }) &&
         std::ranges::equal(
             inputs_.windowed, kept_->windowed,
             [](const std::shared_ptr<const lang::InitializedCondition>* now,
                const std::shared_ptr<const lang::InitializedCondition>& then) { return now->get() == then.get(); });
}

void RequirementsMemo::keep_inputs(const lang::SealedParameters& parameters) {
  // `inputs_` holds pointers and is cleared at the next block, so the fields and the shared
  // pointers themselves are copied.
  Kept kept{{}, {}, parameters};
  kept.fields.reserve(inputs_.fields.size());
  for (const fields::SimulationField* field : inputs_.fields) kept.fields.push_back(*field);
  kept.windowed.reserve(inputs_.windowed.size());
  for (const auto* condition : inputs_.windowed) kept.windowed.push_back(*condition);
  kept_ = std::move(kept);
}

sim::Result<const BlockNeeds*> RequirementsMemo::at(std::span<sim::TxGeneratorPtr> generators,
                                                    const Aggregations& aggregations,
                                                    const lang::SealedParameters& parameters,
                                                    const sim::ClockReading& clock) {
  const std::optional<sim::NextBlock> listed = list_inputs(generators, clock);
  if (listed && same_inputs(parameters)) {
    needs_.requirements.next_block = *listed;
    return &needs_;
  }
  // Dropped before the work starts, so that a failure below cannot leave old inputs paired with
  // needs that no longer match them.
  kept_.reset();
  auto fresh = required_fields(generators, aggregations, parameters, clock);
  if (!fresh) return std::unexpected(std::move(fresh.error()));
  // Grouping reads `fresh->required`, so it has to come before the move.
  needs_.grouped = group_by_protocol(fresh->required);
  needs_.requirements = std::move(*fresh);
  if (listed) keep_inputs(parameters);
  return &needs_;
}

}  // namespace kvq::engine
