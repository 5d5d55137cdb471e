#pragma once
// Parts of a condition that the build can see, from its text and the period alone,
// never have a value: a window that holds no observation at any block of the period
// (bounds reversed, or wholly outside the period), a daily function's window too short
// ever to hold the daily points it needs (`volatility` over six hours, or in a period
// under two days), and a part made of numbers only that has none (`10 ** 29`, past the
// decimal's range). The document builds; every comparison with such a part is false
// (and `sum` of an empty window 0), which no run of the document can change.
#include <span>

#include "kvq/config/agent.hpp"
#include "kvq/engine/builder/document_warnings.hpp"
#include "kvq/lang/parameters.hpp"
#include "kvq/sim/simulation_time.hpp"

namespace kvq::engine {

// A warning at each such action's "condition", one per such window and part, saying
// what the part is; windows are judged only for a period with a last block.
void warn_of_empty_condition_parts(std::span<const config::Agent> agents, const lang::SealedParameters& parameters,
                                   const sim::SimulationTime& time, DocumentWarnings& warnings);

}  // namespace kvq::engine
