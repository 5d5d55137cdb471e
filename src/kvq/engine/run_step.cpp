#include "kvq/engine/run_step.hpp"

#include <algorithm>
#include <utility>

#include <boost/container/small_vector.hpp>

#include "kvq/sim/observable_consumer.hpp"
#include "kvq/sim/request_order.hpp"
#include "kvq/sim/simulator_error.hpp"

namespace kvq::engine {
namespace {

// Generators of a run: the agents, a back-test's replay, a user's own.
constexpr std::size_t kFewGenerators = 4;

// A failed fill leaves the block to be processed again from the start: what the
// generators handed out for it goes back to them, to be handed out again then.
void take_back(std::span<sim::TxGenerator* const> generators, std::uint64_t block) {
  for (sim::TxGenerator* generator : generators) generator->take_back(block);
}

}  // namespace

sim::Result<Requirements> collect_consumer_requirements(std::span<sim::TxGeneratorPtr> generators,
                                                        const lang::SealedParameters& parameters,
                                                        const sim::ClockReading& clock) {
  Requirements out;
  for (sim::TxGeneratorPtr& generator : generators) {
    sim::ObservableConsumer* consumer = generator->as_observable_consumer();
    if (consumer == nullptr) continue;
    auto wish = consumer->required_observables(parameters, clock, out.required);
    if (!wish) return std::unexpected(std::move(wish.error()));
    out.next_block = sim::min_optional_block(out.next_block, *wish);
    if (auto added = consumer->add_series_windows(parameters, out.windows); !added)
      return std::unexpected(std::move(added.error()));
  }
  for (const auto& [field, windows] : out.windows) out.required.insert(field);
  return out;
}

std::vector<fields::SimulationField> aggregation_sources(const Aggregations& aggregations,
                                                         const fields::FieldSet& required) {
  std::vector<fields::SimulationField> sources;
  for (const std::size_t position : required_targets(aggregations, required)) {
    const auto& fields = (aggregations.begin() + static_cast<std::ptrdiff_t>(position))->second;
    sources.insert(sources.end(), fields.begin(), fields.end());
  }
  return sources;
}

sim::Result<Requirements> required_fields(std::span<sim::TxGeneratorPtr> generators, const Aggregations& aggregations,
                                          const lang::SealedParameters& parameters, const sim::ClockReading& clock) {
  auto requirements = collect_consumer_requirements(generators, parameters, clock);
  if (!requirements) return requirements;
  extend_required(requirements->required, aggregation_sources(aggregations, requirements->required));
  return requirements;
}

void record_observations(ObserverOutputs& outputs, const StepObservations& step, const lang::SeriesWindows& windows,
                         const sim::SimulationTime& time, const fields::SimulatorRegistry& registry) {
  outputs.observed_block = step.block;
  // Fields observed at every block keep their place: taking one out costs the
  // history its remembered lookups.
  outputs.history.erase_if([&](const fields::SimulationField& field) {
    return !windows.contains(field) && step.observables.find(field) == nullptr;
  });
  for (const auto& [field, value] : step.observables) {
    lang::FieldHistory::Series& series = outputs.history[field];
    if (!windows.contains(field))
      series.assign(1, {step.block, value});
    else if (!series.empty() && series.back().block == step.block)
      series.back().value = value;
    else
      series.push_back({step.block, value});
  }
  windows.prune(outputs.history, lang::EvalContext(time, step.block, registry, outputs.history));
}

sim::Result<sim::NextBlock> fill(sim::LegacySimulatorMemPool& pool, std::span<sim::TxGeneratorPtr> generators,
                                 const sim::ClockReading& clock, SharedState& state, const ObserverOutputs& metrics) {
  pool.tx.clear();
  // Held in place for the few generators a run has: a fill comes at every step.
  boost::container::small_vector<sim::TxGenerator*, kFewGenerators> asking;
  asking.reserve(generators.size());
  for (sim::TxGeneratorPtr& generator : generators) asking.push_back(generator.get());
  const auto by_id = [](const sim::TxGenerator* a, const sim::TxGenerator* b) {
    return a->id().as_str() < b->id().as_str();
  };
  // The generators usually come in that order already: checked before sorting.
  if (!std::ranges::is_sorted(asking, by_id)) std::ranges::stable_sort(asking, by_id);
  const std::span<sim::TxGenerator* const> asked(asking.data(), asking.size());

  std::vector<sim::ErrorReport> errors;
  boost::container::small_vector<std::vector<sim::TxRequest>, kFewGenerators> batches;
  batches.reserve(asked.size());
  sim::NextBlock wish;
  try {
    for (sim::TxGenerator* generator : asked) {
      auto batch = generator->next(clock, state, metrics);
      if (!batch) {
        errors.push_back(std::move(batch.error()));
        continue;
      }
      std::optional<sim::GeneratorBatch>& made = *batch;
      if (!made.has_value()) continue;
      wish = sim::min_optional_block(wish, made->next_block);
      batches.push_back(std::move(made->requests));
    }
  } catch (...) {  // an interrupt while a generator waits for market data
    take_back(asked, clock.block());
    throw;
  }
  pool.tx = sim::order_requests({batches.data(), batches.size()});
  if (!errors.empty()) {
    take_back(asked, clock.block());
    return std::unexpected(sim::SimulatorError::generics(std::move(errors)));
  }
  return wish;
}

}  // namespace kvq::engine
