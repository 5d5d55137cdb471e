#pragma once
// The pieces of one processed block that sit between observation and execution: what
// the generators need observed and which block they want next, the sources of the
// aggregation targets among the required fields, and the filling of the mem pool with
// every generator's requests in execution order.
#include <cstdint>
#include <span>
#include <vector>

#include "kvq/engine/observation/observation.hpp"
#include "kvq/engine/run/observer_outputs.hpp"
#include "kvq/engine/state/shared_state.hpp"
#include "kvq/fields/observed_values.hpp"
#include "kvq/lang/series_windows.hpp"
#include "kvq/sim/error_report.hpp"
#include "kvq/sim/mem_pool.hpp"
#include "kvq/sim/simulation_time.hpp"
#include "kvq/sim/tx_generator.hpp"

namespace kvq::engine {

// What the generators need observed before a block, the earliest block they want,
// and the windows their conditions aggregate fields over.
struct Requirements {
  fields::FieldSet required;
  sim::NextBlock next_block;
  lang::SeriesWindows windows;
};

// Every generator that consumes observations, in list order, adds the fields it needs
// at the reading's block and the windows it reads (whose fields are required at every
// block); their wishes fold into the earliest. The first error ends it.
sim::Result<Requirements> collect_consumer_requirements(std::span<sim::TxGeneratorPtr> generators,
                                                        const lang::SealedParameters& parameters,
                                                        const sim::ClockReading& clock);

// The sources of every aggregation whose target is in `required`, target by target
// in the table's order, each target's sources in their stored order.
std::vector<fields::SimulationField> aggregation_sources(const Aggregations& aggregations,
                                                         const fields::FieldSet& required);

// The required fields at a block: the consumers' needs plus the sources of the
// required aggregation targets (added once: a target required only through them
// does not bring in its own sources).
sim::Result<Requirements> required_fields(std::span<sim::TxGeneratorPtr> generators, const Aggregations& aggregations,
                                          const lang::SealedParameters& parameters, const sim::ClockReading& clock);

// Records the observation before a block in what the generators are lent: a field
// read over a window keeps its values of every processed block (an observation of
// the same block again replaces the earlier one), pruned to what its windows can
// still reach; every other field holds its single value at the observed block.
void record_observations(ObserverOutputs& outputs, const StepObservations& step, const lang::SeriesWindows& windows,
                         const sim::SimulationTime& time, const fields::SimulatorRegistry& registry);

// Empties `pool`, asks the generators in ascending id order (stable) for their
// requests and stores them in execution order (sim::order_requests). By bytes '_'
// sorts before the letters, so the agents ("__core__") are asked before a
// back-test's replay ("backtest_" + the pool's name), and requests of equal order
// from a user's generator and from the replay interleave by their places in their
// batches. A generator's
// error does not stop the others: the errors come back together as one `Generics`
// error. Otherwise the earliest wish of all generators. On an error, or an exception
// out of a generator, the pool is left empty and every generator takes back what it
// handed out for the block (TxGenerator::take_back), so that the block processed
// again gets the same work.
sim::Result<sim::NextBlock> fill(sim::LegacySimulatorMemPool& pool, std::span<sim::TxGeneratorPtr> generators,
                                 const sim::ClockReading& clock, SharedState& state, const ObserverOutputs& outputs);

}  // namespace kvq::engine
