#include "kvq/engine/builder/action_watch.hpp"

#include <fmt/format.h>

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kvq/engine/state/action_check_work.hpp"

namespace kvq::engine {
namespace {

// "agent bob, event sell_high, action sell_weth".
std::string names_of(const Agent& agent, const AgentEvent& event, const AgentAction& action) {
  return fmt::format("agent {}, event {}, action {}", agent.name.as_str(), event.name.as_str(), action.name.as_str());
}

// Where each configured action of an agent lies in its document, by the address of its
// name's text: the build copies that very text into the action it builds, so two actions
// of one name are told apart. Made in one pass over the agent's actions, and looked up
// once per built action. A text two actions share names no place.
class DocumentPlaces {
 public:
  DocumentPlaces(const config::Agent& agent, std::size_t index) : index_(index) {
    add(agent.strategy.timed_events, Kind::kTimed);
    add(agent.strategy.continuous_events, Kind::kContinuous);
  }

  // The document path of the configured action `action` was built from, or none.
  std::optional<std::string> of(const AgentAction& action) const {
    ++action_check_work().name_comparisons;
    const auto found = places_.find(action.name.text().as_str().data());
    if (found == places_.end() || found->second.shared) return std::nullopt;
    // Written piece by piece: a place is made for every action the document holds.
    const Place& place = found->second;
    std::string path = "agents[";
    path.reserve(64);
    path.append(std::to_string(index_))
        .append(place.kind == Kind::kTimed ? "].strategy.timed_events[" : "].strategy.continuous_events[")
        .append(std::to_string(place.event))
        .append("].actions[")
        .append(std::to_string(place.action))
        .append("]");
    return path;
  }

 private:
  enum class Kind : bool { kTimed, kContinuous };
  struct Place {
    Kind kind;
    std::size_t event;
    std::size_t action;
    bool shared = false;
  };

  template <class Events>
  void add(const Events& events, Kind kind) {
    for (std::size_t e = 0; e < events.size(); ++e) {
      const std::vector<config::Action>& actions = events[e].body.actions;
      for (std::size_t a = 0; a < actions.size(); ++a) {
        ++action_check_work().name_comparisons;
        const auto [at, added] = places_.try_emplace(actions[a].action_name.text().as_str().data(), Place{kind, e, a});
        if (!added) at->second.shared = true;
      }
    }
  }

  std::size_t index_;
  std::unordered_map<const char*, Place> places_;
};

}  // namespace

void watch_document_actions(const config::ConfigVersion& config, const CoreObservables& agents,
                            ActionFailures& failures) {
  for (std::size_t i = 0; i < agents.agents.size(); ++i) {
    const Agent& agent = agents.agents[i];
    const std::optional<DocumentPlaces> places =
        i < config.agents.size() ? std::optional<DocumentPlaces>(std::in_place, config.agents[i], i) : std::nullopt;
    for (const AgentEvent& event : agent.events) {
      for (const AgentAction& action : event.actions) {
        std::optional<std::string> place = places ? places->of(action) : std::nullopt;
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
