#include "kvq/engine/builder/first_block_trial.hpp"

#include <fmt/format.h>

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "kvq/engine/builder/common_warnings.hpp"
#include "kvq/engine/state/transaction_execution.hpp"

namespace kvq::engine {
namespace {

// The document path of an agent's `nth` action named `action` in its events named
// `event`, timed events first, as the agent's schedule keeps them.
std::optional<std::string> action_place(const config::Agent& agent, std::size_t index, std::string_view event,
                                        std::string_view action, std::size_t nth) {
  std::size_t seen = 0;
  std::optional<std::string> found;
  const auto look = [&](const auto& events, std::string_view kind) {
    for (std::size_t e = 0; e < events.size() && !found; ++e) {
      if (events[e].body.name.as_str() != event) continue;
      const std::vector<config::Action>& actions = events[e].body.actions;
      for (std::size_t a = 0; a < actions.size() && !found; ++a)
        if (actions[a].action_name.as_str() == action && seen++ == nth)
          found = fmt::format("agents[{}].strategy.{}[{}].actions[{}]", index, kind, e, a);
    }
  };
  look(agent.strategy.timed_events, "timed_events");
  look(agent.strategy.continuous_events, "continuous_events");
  return found;
}

// What the protocol refused, without the run's own words around it.
std::string reason_of(const sim::ErrorReport& error) {
  const std::span<const std::string> chain = error.chain();
  std::string reason;
  for (std::size_t i = chain.size() > 1 ? 1 : 0; i < chain.size(); ++i) {
    if (!reason.empty()) reason += ": ";
    reason += chain[i];
  }
  return reason;
}

// Each protocol's judge, asked once whether its requests run on a copy.
class CopyRunners {
 public:
  explicit CopyRunners(const sim::Protocols& protocols) : protocols_(protocols) {}

  bool runs_on_a_copy(const core::IdentifierOrAddr& id) {
    const auto [found, added] = runs_.try_emplace(std::string(id.as_str()), false);
    if (!added) return found->second;
    const sim::ProtocolPtr* protocol = protocols_.find(id);
    const std::unique_ptr<sim::ActionJudge> judge = protocol != nullptr ? (*protocol)->action_judge() : nullptr;
    found->second = judge != nullptr && judge->runs_on_a_copy();
    return found->second;
  }

 private:
  const sim::Protocols& protocols_;
  std::map<std::string, bool> runs_;
};

}  // namespace

void warn_of_first_block_refusals(const config::ConfigVersion& config, const CoreObservables& agents,
                                  const Simulator& simulator, DocumentWarnings& warnings) {
  // A period of no block runs none of them.
  if (simulator.generators.size() != 1 || period_is_empty(simulator.time)) return;
  const std::uint64_t block = simulator.time.start_block;
  const sim::ClockReading clock(simulator.time, block);
  CopyRunners runners(simulator.shared_state.protocols);
  std::optional<SharedState> copy;  // made at the first request to run
  for (std::size_t i = 0; i < agents.agents.size() && i < config.agents.size(); ++i) {
    std::map<std::pair<std::string, std::string>, std::size_t> seen;
    for (const AgentEvent& event : agents.agents[i].due_events(block)) {
      for (const AgentAction& action : event.actions) {
        const std::size_t nth = seen[{std::string(event.name.as_str()), std::string(action.name.as_str())}]++;
        if (action.condition || !runners.runs_on_a_copy(action.request.protocol)) return;
        if (!copy) copy.emplace(clone(simulator.shared_state));
        const auto ran = try_transaction(*copy, action.request, clock);
        if (ran) continue;
        const auto place = action_place(config.agents[i], i, event.name.as_str(), action.name.as_str(), nth);
        if (!place) return;
        const sim::ProtocolPtr& protocol = *simulator.shared_state.protocols.find(action.request.protocol);
        warnings.add(*place, fmt::format("at the period's first block, where the action is due, the run refuses it in "
                                         "the state the actions before it leave: {}",
                                         protocol->action_judge()->reason_in_words(reason_of(ran.error()))));
      }
    }
  }
}

}  // namespace kvq::engine
