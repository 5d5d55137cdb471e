#pragma once
// A condition that reads a metric no run gives a value (an agent's pnl across
// protocols, a name the expression language accepts): the document builds, and the run
// fails where it evaluates the condition ("Metric name alice.all.pnl does not exist in
// simulation"), long after the build.
#include <fmt/format.h>

#include <span>
#include <string>
#include <vector>

#include "kvq/config/agent.hpp"
#include "kvq/engine/agents/core_observables.hpp"
#include "kvq/engine/builder/document_warnings.hpp"
#include "kvq/engine/builder/labelled_position.hpp"
#include "kvq/engine/run/simulator.hpp"
#include "kvq/lang/parameters.hpp"
#include "kvq/sim/shared_state_views.hpp"

namespace kvq::engine {

// Calls `visit(path, condition text)` for each action's condition of the document,
// agents and events in document order ("agents[0].strategy.timed_events[1].actions[0].condition").
template <class Visit>
void for_each_condition(std::span<const config::Agent> agents, Visit&& visit) {
  const auto events = [&]<class Event>(const std::vector<Event>& list, const std::string& events_path) {
    for (std::size_t e = 0; e < list.size(); ++e) {
      const std::vector<config::Action>& actions = list[e].body.actions;
      for (std::size_t a = 0; a < actions.size(); ++a)
        if (actions[a].condition)
          visit(fmt::format("{}[{}].actions[{}].condition", events_path, e, a), actions[a].condition->as_str());
    }
  };
  for (std::size_t i = 0; i < agents.size(); ++i) {
    const config::Strategy& strategy = agents[i].strategy;
    events(strategy.timed_events, fmt::format("agents[{}].strategy.timed_events", i));
    events(strategy.continuous_events, fmt::format("agents[{}].strategy.continuous_events", i));
  }
}

// A warning at each such action's "condition"
// ("agents[0].strategy.timed_events[1].actions[0].condition"), one per metric, agents
// and events in document order; a condition that does not parse is the build's error,
// not a warning.
void warn_conditions_on_unvalued_metrics(std::span<const config::Agent> agents,
                                         const lang::SealedParameters& parameters, DocumentWarnings& warnings);

// A warning at each action's "condition" that reads a labelled position
// (`alice.weth_usdc.liquidity:{position="alice_rnage"}`) that no action opens for that
// agent on that protocol (wherever its event falls), with the nearest label the agent's
// actions there open: the run fails where it reads it. `opened`: what the document's
// actions open, as their protocols' judges read them; `agents`, the built agents, add
// what a Python protocol built of an agent's action to the engine's protocols opens.
// Nothing when one of the simulator's generators may send any request (a user's, which
// may open any label for any agent).
void warn_conditions_on_unopened_positions(std::span<const config::Agent> document,
                                           std::vector<LabelledPosition> opened, const CoreObservables& agents,
                                           const Simulator& simulator, DocumentWarnings& warnings);

}  // namespace kvq::engine
