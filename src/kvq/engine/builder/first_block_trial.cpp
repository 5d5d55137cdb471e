#include "kvq/engine/builder/first_block_trial.hpp"

#include <fmt/format.h>

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kvq/engine/builder/common_warnings.hpp"
#include "kvq/engine/state/action_failures.hpp"
#include "kvq/engine/state/transaction_execution.hpp"
#include "kvq/log/quiet_scope.hpp"

namespace kvq::engine {
namespace {

// The one entry of `items` whose name is `name`'s own text block (the build copies each
// name from the document, so an event or action names the entry it was built from);
// none when no entry, or more than one (a text shared by all, such as the empty one), is.
template <class Items, class Name>
std::optional<std::size_t> built_from(const Items& items, const core::ArcStr& name, Name name_of) {
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!name_of(items[i]).same_block(name)) continue;
    if (found) return std::nullopt;
    found = i;
  }
  return found;
}

// The document path of the action `action` of the agent's event `event`, or none when
// it cannot be told.
std::optional<std::string> action_place(const config::Agent& agent, std::size_t index, const AgentEvent& event,
                                        const AgentAction& action) {
  const auto in = [&](const auto& events, std::string_view kind) -> std::optional<std::string> {
    const auto e =
        built_from(events, event.name, [](const auto& body) -> const core::ArcStr& { return body.body.name; });
    if (!e) return std::nullopt;
    const auto a =
        built_from(events[*e].body.actions, action.name.text(),
                   [](const config::Action& item) -> const core::ArcStr& { return item.action_name.text(); });
    if (!a) return std::nullopt;
    return fmt::format("agents[{}].strategy.{}[{}].actions[{}]", index, kind, *e, *a);
  };
  if (auto place = in(agent.strategy.timed_events, "timed_events")) return place;
  return in(agent.strategy.continuous_events, "continuous_events");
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
                                  Simulator& simulator, DocumentWarnings& warnings) {
  // A period of no block runs none of them.
  if (simulator.generators.size() != 1 || period_is_empty(simulator.time)) return;
  const std::uint64_t block = simulator.time.start_block;
  const sim::ClockReading clock(simulator.time, block);
  CopyRunners runners(simulator.shared_state.protocols);
  std::optional<SharedState> copy;  // made at the first request to run
  std::vector<core::ArcStr> warned;
  const auto judged = [&] {
    if (!warned.empty()) simulator.shared_state.action_failures.warned_at_build(std::move(warned), block);
  };
  for (std::size_t i = 0; i < agents.agents.size() && i < config.agents.size(); ++i) {
    for (const AgentEvent& event : agents.agents[i].due_events(block)) {
      for (const AgentAction& action : event.actions) {
        if (action.condition || !runners.runs_on_a_copy(action.request.protocol)) return judged();
        if (!copy) copy.emplace(clone(simulator.shared_state));
        FiringOutcome firing;
        {
          // What the copy runs is thrown away: none of its lines may read as the run's.
          const log::QuietScope quiet;
          firing = try_transaction(*copy, action.request, clock);
        }
        if (!firing.failed()) continue;
        const auto place = action_place(config.agents[i], i, event, action);
        if (!place) return judged();
        // A request that ran but took nothing was not refused: its warning says what it did.
        warnings.add(*place, fmt::format("at the period's first block, where the action is due, {} in the state the "
                                         "actions before it leave: {}",
                                         firing.ran ? "it takes nothing" : "the run refuses it",
                                         told_reason(firing, action.request, copy->address_book, copy->protocols)));
        warned.push_back(action.request.source);
      }
    }
  }
  judged();
}

}  // namespace kvq::engine
