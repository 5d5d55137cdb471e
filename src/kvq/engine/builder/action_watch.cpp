#include "kvq/engine/builder/action_watch.hpp"

#include <fmt/format.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kvq::engine {
namespace {

// "agent bob, event sell_high, action sell_weth".
std::string names_of(const Agent& agent, const AgentEvent& event, const AgentAction& action) {
  return fmt::format("agent {}, event {}, action {}", agent.name.as_str(), event.name.as_str(), action.name.as_str());
}

// The document path of the configured action that `action` was built from: the one
// whose name is the very text the build copied into it (so two actions of one name are
// told apart); none when no action, or more than one, shares that text.
std::optional<std::string> document_place(const config::Agent& agent, std::size_t index, const AgentAction& action) {
  std::optional<std::string> found;
  std::size_t matches = 0;
  const auto look = [&](const auto& events, std::string_view kind) {
    for (std::size_t e = 0; e < events.size(); ++e) {
      const std::vector<config::Action>& actions = events[e].body.actions;
      for (std::size_t a = 0; a < actions.size(); ++a) {
        if (!actions[a].action_name.text().same_block(action.name.text())) continue;
        ++matches;
        found = fmt::format("agents[{}].strategy.{}[{}].actions[{}]", index, kind, e, a);
      }
    }
  };
  look(agent.strategy.timed_events, "timed_events");
  look(agent.strategy.continuous_events, "continuous_events");
  if (matches != 1) return std::nullopt;
  return found;
}

}  // namespace

void watch_document_actions(const config::ConfigVersion& config, const CoreObservables& agents,
                            ActionFailures& failures) {
  for (std::size_t i = 0; i < agents.agents.size(); ++i) {
    const Agent& agent = agents.agents[i];
    for (const AgentEvent& event : agent.events) {
      for (const AgentAction& action : event.actions) {
        std::optional<std::string> place =
            i < config.agents.size() ? document_place(config.agents[i], i, action) : std::nullopt;
        failures.watch(action.request.source, place ? std::move(*place) : names_of(agent, event, action), false);
      }
    }
  }
}

void watch_restored_actions(Simulator& simulator) {
  for (const sim::TxGeneratorPtr& generator : simulator.generators) {
    if (generator->type_tag() != CoreObservables::kTag) continue;
    for (const Agent& agent : static_cast<const CoreObservables&>(*generator).agents)
      for (const AgentEvent& event : agent.events)
        for (const AgentAction& action : event.actions)
          simulator.shared_state.action_failures.watch(action.request.source, names_of(agent, event, action), true);
  }
}

}  // namespace kvq::engine
