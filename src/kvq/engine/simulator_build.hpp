#pragma once
// Building a runnable simulator from what the builder gathered: the protocols and
// generators (ready ones and those of deferred build steps), the parameters filled by
// every observable and sealed, the consumers initialised, and the two tables the run
// loop reads at every block: which sources answer for which scope, and which fields
// are sums of others.
#include <cstdint>
#include <vector>

#include "kvq/engine/build_preparation.hpp"
#include "kvq/engine/simulator.hpp"
#include "kvq/fields/observable_description.hpp"
#include "kvq/sim/error_report.hpp"

namespace kvq::engine {

// Runs once with the time settings and the world under construction.
using GeneratorStep = std::move_only_function<sim::Result<std::vector<sim::TxGeneratorPtr>>(const sim::SimulationTime&,
                                                                                            BuilderSharedState&)>;

struct SimulatorParts {
  sim::SimulationTime time;
  BuilderSharedState shared_state;
  std::vector<sim::ProtocolPtr> protocols{};
  std::vector<BuildStep> protocol_steps{};
  std::vector<sim::TxGeneratorPtr> generators{};
  std::vector<GeneratorStep> generator_steps{};
  std::uint64_t observe_all_interval = 0;
  bool collect_all_observables = true;
};

// A prepared document's parts: its agents (when any) as the one ready generator, its
// queued steps as protocol steps.
SimulatorParts simulator_parts(PreparedBuild prepared);

// In order: the protocol steps; the protocols registered (ready ones first; "Protocol
// {} already exists"); the agents' actions still waiting for them built; the
// generators gathered (ready ones, the protocol steps', the generator steps'); the
// parameters dated at the start and filled by every observable protocol, then
// generator; the world completed and the parameters sealed; the consumers
// initialised; the observable mapping; the aggregations. The first error ends the
// build.
sim::Result<Simulator> from_builder(SimulatorParts parts);

// "ObservableDescription { protocol_ids: [...], aggregation_targets: [...],
// aggregation_outputs: [...] }".
std::string debug_string(const fields::ObservableDescription& description);

}  // namespace kvq::engine
