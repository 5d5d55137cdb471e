#pragma once
// Building a runnable simulator from a prepared build: the protocols and generators
// its queued steps build beside its agents, the parameters filled by every
// observable and sealed, the consumers initialised, and the two tables the run
// loop reads at every block: which sources answer for which scope, and which fields
// are sums of others.
#include <string>

#include "kvq/engine/builder/build_preparation.hpp"
#include "kvq/engine/run/simulator.hpp"
#include "kvq/fields/observable_description.hpp"
#include "kvq/sim/error_report.hpp"

namespace kvq::engine {

// In order: the prepared steps; the protocols they built registered ("Protocol {}
// already exists"); the agents' actions checked against them (their warnings added to
// `prepared.warnings`) and those still waiting for them built; the generators
// gathered (the agents, then the steps'); the parameters dated at the start and
// filled by every observable protocol, then generator; the world completed (a
// back-test holding the oracle cannot price warned of) and the parameters sealed; the
// consumers initialised; the observable mapping; the aggregations. The first error
// ends the build.
sim::Result<Simulator> from_builder(PreparedBuild prepared);

// "ObservableDescription { protocol_ids: [...], aggregation_targets: [...],
// aggregation_outputs: [...] }".
std::string debug_string(const fields::ObservableDescription& description);

}  // namespace kvq::engine
