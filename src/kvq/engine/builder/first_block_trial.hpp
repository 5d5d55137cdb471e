#pragma once
// What the period's first block refuses of the agents' actions, found by running them
// there in the run's order on a copy of the starting state (wallets included), each
// against the state the earlier ones leave, so that a mint after the same agent's
// swap is judged at the price the swap left, and a swap larger than its wallet is
// told at the build instead of in the run's log; the copy writes no line into that log.
// Only the requests of a protocol whose judge runs them on a copy (the native pool) run;
// at an action on any other protocol, or one with a condition the build cannot judge,
// the trial stops without a word, as it does for a simulation with generators of its
// own beside the agents, whose requests at that block interleave with theirs.
#include "kvq/config/config_file.hpp"
#include "kvq/engine/agents/core_observables.hpp"
#include "kvq/engine/builder/document_warnings.hpp"
#include "kvq/engine/run/simulator.hpp"

namespace kvq::engine {

// A warning at each action whose firing fails there (a refusal, or a request that takes
// nothing), at its document path, with its reason as the run tells it (`told_reason`);
// the run's own word of such an action, when it never runs, says the build warned of
// it. `agents`: the built agents of `config`, among `simulator`'s generators.
void warn_of_first_block_refusals(const config::ConfigVersion& config, const CoreObservables& agents,
                                  Simulator& simulator, DocumentWarnings& warnings);

}  // namespace kvq::engine
