#pragma once
// Which actions a run watches for never running (state/action_failures.hpp), and by
// what name it tells of one: a built document's at its document path, a restored
// simulator's, which has no document, by its agent, event and action names.
#include "kvq/config/config_file.hpp"
#include "kvq/engine/agents/core_observables.hpp"
#include "kvq/engine/run/simulator.hpp"

namespace kvq::engine {

// Every action of `agents`, the built agents of `config`, at its document path
// ("agents[1].strategy.continuous_events[0].actions[0]").
void watch_document_actions(const config::ConfigVersion& config, const CoreObservables& agents,
                            ActionFailures& failures);

// Every action of a restored simulator's agents, by its names ("agent bob, event
// sell_high, action sell_weth"), counted from the restore.
void watch_restored_actions(Simulator& simulator);

}  // namespace kvq::engine
