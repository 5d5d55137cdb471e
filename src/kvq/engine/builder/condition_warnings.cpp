#include "kvq/engine/builder/condition_warnings.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "kvq/config/nearest_name.hpp"
#include "kvq/engine/state/action_check_work.hpp"
#include "kvq/fields/agent_any_protocol_field.hpp"
#include "kvq/fields/metric_lookup_errors.hpp"
#include "kvq/lang/condition.hpp"

namespace kvq::engine {
namespace {

bool never_valued(const fields::SimulationField& field) {
  const auto* agent = std::get_if<fields::AgentProtocolField>(&field.value());
  const auto* figure = agent != nullptr ? agent->field->as<fields::AgentAnyProtocolField>() : nullptr;
  return figure != nullptr && !figure->has_values();
}

// A metric a condition reads that no run gives a value: its name, and the run's text
// when it evaluates the condition.
struct Unvalued {
  std::string name;
  std::string failure;
  friend auto operator<=>(const Unvalued&, const Unvalued&) = default;
};

// Each such metric of the condition `text`, once, by name.
std::vector<Unvalued> unvalued_metrics(std::string_view text, const lang::SealedParameters& parameters) {
  std::vector<Unvalued> found;
  auto checked = lang::CheckedCondition::parse(text, parameters);
  if (!checked) return found;
  auto read = checked->required_fields(parameters);
  if (!read) return found;
  const fields::SimulatorRegistry& registry = parameters.registry();
  for (const lang::CollectedField& metric : *read) {
    if (!never_valued(metric.field)) continue;
    auto name = registry.field_name(metric.field);
    found.push_back(Unvalued{name ? *std::move(name) : metric.field.field()->debug_text(),
                             fields::missing_metric_message(registry, metric.field)});
  }
  std::ranges::sort(found);
  const auto repeats = std::ranges::unique(found);
  found.erase(repeats.begin(), repeats.end());
  return found;
}

// A labelled position a condition reads: whose, on which protocol, and its label.
struct LabelledPosition {
  std::string agent;
  std::string protocol;
  std::string label;
  friend auto operator<=>(const LabelledPosition&, const LabelledPosition&) = default;
};

// The protocols whose code is the engine's own, never a user's: the build may ask them
// what their requests open. Few: held in a list.
class EngineProtocols {
 public:
  explicit EngineProtocols(const sim::Protocols& protocols) : protocols_(protocols) {
    for (const auto& [id, protocol] : protocols) {
      const std::unique_ptr<sim::ActionJudge> judge = protocol->action_judge();
      if (judge != nullptr && judge->runs_on_a_copy()) own_.push_back(protocol.get());
    }
  }

  // The protocol `id` names when it runs the engine's code; null otherwise.
  const sim::Protocol* find(const core::IdentifierOrAddr& id) const {
    const sim::ProtocolPtr* protocol = protocols_.find(id);
    if (protocol == nullptr || std::ranges::find(own_, protocol->get()) == own_.end()) return nullptr;
    return protocol->get();
  }

 private:
  const sim::Protocols& protocols_;
  std::vector<const sim::Protocol*> own_;
};

// The labelled positions on protocols that run the engine's code that the condition
// `text` reads, each once, in order.
std::vector<LabelledPosition> positions_read(std::string_view text, const lang::SealedParameters& parameters,
                                             const EngineProtocols& protocols) {
  std::vector<LabelledPosition> found;
  auto checked = lang::CheckedCondition::parse(text, parameters);
  if (!checked) return found;
  auto read = checked->required_fields(parameters);
  if (!read) return found;
  for (const lang::CollectedField& metric : *read) {
    const auto* field = std::get_if<fields::AgentProtocolField>(&metric.field.value());
    const std::optional<std::string_view> label = field != nullptr ? field->field->labelled_position() : std::nullopt;
    if (label && protocols.find(field->protocol) != nullptr)
      found.push_back({std::string(field->agent.as_str()), std::string(field->protocol.as_str()), std::string(*label)});
  }
  std::ranges::sort(found);
  const auto repeats = std::ranges::unique(found);
  found.erase(repeats.begin(), repeats.end());
  return found;
}

// Every labelled position the document's actions open, wherever their events fall, in
// order and each once, to be looked up by key: as each protocol that runs the engine's
// code reads the request the build made of the action (whoever built it: a Python
// protocol may build an agent's request to a pool), for the agent whose wallet sends it.
std::vector<LabelledPosition> positions_opened(std::span<const config::Agent> document, const CoreObservables& agents,
                                               const SharedState& state, const EngineProtocols& protocols) {
  std::vector<LabelledPosition> opened;
  const auto add = [&](std::string_view agent, const sim::Protocol& protocol, const sim::TxRequest& request) {
    if (std::optional<core::ArcStr> label = protocol.labelled_position(request))
      opened.push_back({std::string(agent), std::string(request.protocol.as_str()), std::string(label->as_str())});
  };
  // The built actions, by the address of their names' text, which each shares with the
  // document's action it was built from.
  std::unordered_set<const char*> built;
  for (const Agent& agent : agents.agents) {
    for (const AgentEvent& event : agent.events) {
      for (const AgentAction& action : event.actions) {
        ++action_check_work().name_comparisons;
        built.insert(action.name.text().as_str().data());
        const sim::TxRequest& request = action.request;
        const sim::Protocol* protocol = protocols.find(request.protocol);
        if (protocol == nullptr) continue;
        ++action_check_work().requests_read;
        const wallet::Wallet* wallet = state.address_book.wallets.find(request.sender);
        add((wallet != nullptr ? wallet->agent_name : agent.name).as_str(), *protocol, request);
      }
    }
  }
  // An action the built agents do not hold (one of an event before the period, which
  // never runs and is warned of where it is written) still opens what the document
  // means there: its request is built again for it alone.
  const core::ArcStr source("");
  const auto unbuilt = [&](const config::Agent& agent, const std::vector<config::Action>& list) {
    for (const config::Action& action : list) {
      ++action_check_work().name_comparisons;
      if (built.contains(action.action_name.text().as_str().data())) continue;
      const sim::Protocol* protocol = protocols.find(action.protocol_id);
      if (protocol == nullptr) continue;
      ++action_check_work().payloads_built;
      auto request = protocol->build_payload(source, core::EthAddr{}, action.payload);
      if (request && *request) add(agent.name.as_str(), *protocol, **request);
    }
  };
  for (const config::Agent& agent : document) {
    for (const auto& event : agent.strategy.timed_events) unbuilt(agent, event.body.actions);
    for (const auto& event : agent.strategy.continuous_events) unbuilt(agent, event.body.actions);
  }
  std::ranges::sort(opened);
  const auto repeats = std::ranges::unique(opened);
  opened.erase(repeats.begin(), repeats.end());
  return opened;
}

// The labels `opened` holds for `read`'s agent on its protocol.
std::vector<std::string_view> labels_beside(const std::vector<LabelledPosition>& opened, const LabelledPosition& read) {
  std::vector<std::string_view> labels;
  for (auto at = std::ranges::lower_bound(opened, LabelledPosition{read.agent, read.protocol, ""});
       at != opened.end() && at->agent == read.agent && at->protocol == read.protocol; ++at)
    labels.push_back(at->label);
  return labels;
}

}  // namespace

void warn_conditions_on_unvalued_metrics(std::span<const config::Agent> agents,
                                         const lang::SealedParameters& parameters, DocumentWarnings& warnings) {
  for_each_condition(agents, [&](const std::string& path, std::string_view text) {
    for (const Unvalued& metric : unvalued_metrics(text, parameters))
      warnings.add(path, fmt::format("expected metrics that have values: no run gives {} a value, so the run fails "
                                     "where it evaluates the condition ({})",
                                     metric.name, metric.failure));
  });
}

void warn_conditions_on_unopened_positions(std::span<const config::Agent> document, const CoreObservables& agents,
                                           const Simulator& simulator, DocumentWarnings& warnings) {
  // A user's generator may open any label for any agent: no label is known not to open.
  if (std::ranges::any_of(simulator.generators,
                          [](const sim::TxGeneratorPtr& generator) { return generator->may_send_any_request(); }))
    return;
  const SharedState& state = simulator.shared_state;
  const EngineProtocols protocols(state.protocols);
  const std::vector<LabelledPosition> opened = positions_opened(document, agents, state, protocols);
  for_each_condition(document, [&](const std::string& path, std::string_view text) {
    for (const LabelledPosition& read : positions_read(text, state.parameters, protocols)) {
      ++action_check_work().label_comparisons;
      if (std::ranges::binary_search(opened, read)) continue;
      const std::vector<std::string_view> labels = labels_beside(opened, read);
      warnings.add(path, fmt::format("expected a position the document opens: no action opens a position labelled "
                                     "{} for {} on {}{}, so the run fails where it reads it",
                                     config::shown_name(read.label), read.agent, read.protocol,
                                     config::did_you_mean(read.label, labels)));
    }
  });
}

}  // namespace kvq::engine
