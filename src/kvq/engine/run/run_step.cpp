#include "kvq/engine/run/run_step.hpp"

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

// The batches of a fill, one per generator asked. Held in place for the few
// generators a run has, like the generators asked: a fill comes at every step.
using Batches = boost::container::small_vector<std::vector<sim::TxRequest>, kFewGenerators>;

// A failed fill leaves the block to be processed again from the start: what the
// generators handed out for it goes back to them, each its own batch, to be handed
// out again then.
void take_back(std::span<sim::TxGenerator* const> generators, Batches&& batches, std::uint64_t block) {
  for (std::size_t i = 0; i < generators.size(); ++i) generators[i]->take_back(block, std::move(batches[i]));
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
  const fields::LayoutPtr& layout = step.observables.layout();
  // Fields observed at every block keep their place: taking one out costs the
  // history its remembered lookups. A history holding just the fields of the step's
  // layout has none to take out.
  if (!outputs.history.holds_only(layout)) {
    outputs.history.erase_if([&](const fields::SimulationField& field) {
      return !windows.contains(field) && !(layout && layout->position(field));
    });
  }
  const std::span<const std::size_t> positions = outputs.history.positions_of(layout);
  const fields::ObservedNumbers& values = step.observables.numbers();
  for (std::size_t i = 0; i < positions.size(); ++i) {
    lang::FieldHistory::Series& series = outputs.history.at(positions[i]);
    const lang::BlockValue point{step.block, values.decimal(i)};
    if (windows.empty() || !windows.contains((*layout)[i]))
      series.assign(1, point);
    else if (!series.empty() && series.back().block == step.block)
      series.back().value = point.value;
    else
      series.push_back(point);
  }
  if (!windows.empty()) windows.prune(outputs.history, lang::EvalContext(time, step.block, registry, outputs.history));
}

sim::Result<sim::NextBlock> fill(sim::LegacySimulatorMemPool& pool, std::span<sim::TxGeneratorPtr> generators,
                                 const sim::ClockReading& clock, SharedState& state, const ObserverOutputs& outputs) {
  pool.tx.clear();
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
  // One batch per generator asked, empty when it gave none.
  Batches batches(asked.size());
  sim::NextBlock wish;
  try {
    for (std::size_t i = 0; i < asked.size(); ++i) {
      auto batch = asked[i]->next(clock, state, outputs);
      if (!batch) {
        errors.push_back(std::move(batch.error()));
        continue;
      }
      std::optional<sim::GeneratorBatch>& made = *batch;
      if (!made.has_value()) continue;
      wish = sim::min_optional_block(wish, made->next_block);
      batches[i] = std::move(made->requests);
    }
  } catch (...) {  // an interrupt while a generator waits for market data
    take_back(asked, std::move(batches), clock.block());
    throw;
  }
  if (!errors.empty()) {
    // The pool stays empty: between steps it holds only requests an interrupt left
    // owed, and these go back to their generators, which hand them out again.
    take_back(asked, std::move(batches), clock.block());
    return std::unexpected(sim::SimulatorError::generics(std::move(errors)));
  }
  pool.tx = sim::order_requests({batches.data(), batches.size()});
  return wish;
}

}  // namespace kvq::engine
