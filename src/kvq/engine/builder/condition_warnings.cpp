#include "kvq/engine/builder/condition_warnings.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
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

  // Whether every protocol runs the engine's code: no Python protocol builds a request.
  bool all() const { return own_.size() == protocols_.size(); }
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

// The labels opened, by owner (an agent on a protocol), each once: looked up by key, and
// listed in the order they were first opened for the nearest one to a misspelt label.
class OpenedLabels {
 public:
  explicit OpenedLabels(std::vector<LabelledPosition> opened) {
    for (LabelledPosition& position : opened) add(std::move(position));
  }

  void add(LabelledPosition position) {
    // An agent's actions on one protocol mostly come together: its owner is kept.
    if (last_ == nullptr || last_agent_ != position.agent || last_protocol_ != position.protocol) {
      last_ = &owners_[owner_key(position.agent, position.protocol)];
      last_agent_ = std::move(position.agent);
      last_protocol_ = std::move(position.protocol);
    }
    Owner& owner = *last_;
    const auto [at, added] = owner.held.insert(std::move(position.label));
    if (added) owner.in_order.push_back(*at);
  }
  bool holds(const LabelledPosition& read) const {
    const Owner* owner = find(read);
    return owner != nullptr && owner->held.contains(read.label);
  }
  // The labels opened for `read`'s agent on its protocol.
  std::span<const std::string_view> beside(const LabelledPosition& read) const {
    const Owner* owner = find(read);
    return owner != nullptr ? std::span<const std::string_view>(owner->in_order) : std::span<const std::string_view>();
  }

 private:
  struct Owner {
    std::unordered_set<std::string> held;  // its nodes stay where they are: `in_order` views them
    std::vector<std::string_view> in_order;
  };

  // An agent's name and a protocol's id are identifiers or addresses: no unit separator.
  static std::string owner_key(std::string_view agent, std::string_view protocol) {
    std::string key;
    key.reserve(agent.size() + 1 + protocol.size());
    return key.append(agent).append(1, '\x1f').append(protocol);
  }
  const Owner* find(const LabelledPosition& read) const {
    const auto at = owners_.find(owner_key(read.agent, read.protocol));
    return at != owners_.end() ? &at->second : nullptr;
  }

  std::unordered_map<std::string, Owner> owners_;  // its nodes stay where they are
  Owner* last_ = nullptr;                          // the owner of the last label added
  std::string last_agent_;
  std::string last_protocol_;
};

// `opened`, the labelled positions the document's actions open as their protocols'
// judges read them, with those of each request a Python protocol built of an agent's
// action to a protocol that runs the engine's code (as that protocol reads it, for the
// agent whose wallet sends it).
OpenedLabels positions_opened(std::vector<LabelledPosition> opened, std::span<const config::Agent> document,
                              const CoreObservables& agents, const SharedState& state,
                              const EngineProtocols& protocols) {
  OpenedLabels labels(std::move(opened));
  if (protocols.all()) return labels;
  // The protocol each document action names, by the address of its name's text, which
  // the action built of it shares.
  std::unordered_map<const char*, const core::IdentifierOrAddr*> named;
  const auto add = [&](const std::vector<config::Action>& list) {
    for (const config::Action& action : list) {
      ++action_check_work().name_comparisons;
      named.emplace(action.action_name.text().as_str().data(), &action.protocol_id);
    }
  };
  for (const config::Agent& agent : document) {
    for (const auto& event : agent.strategy.timed_events) add(event.body.actions);
    for (const auto& event : agent.strategy.continuous_events) add(event.body.actions);
  }
  for (const Agent& agent : agents.agents) {
    for (const AgentEvent& event : agent.events) {
      for (const AgentAction& action : event.actions) {
        const sim::TxRequest& request = action.request;
        const sim::Protocol* protocol = protocols.find(request.protocol);
        if (protocol == nullptr) continue;
        ++action_check_work().name_comparisons;
        const auto written = named.find(action.name.text().as_str().data());
        if (written == named.end() || protocols.find(*written->second) != nullptr) continue;  // judged
        ++action_check_work().payloads_read;
        const std::optional<core::ArcStr> label = protocol->labelled_position(request);
        if (!label) continue;
        const wallet::Wallet* wallet = state.address_book.wallets.find(request.sender);
        labels.add({std::string((wallet != nullptr ? wallet->agent_name : agent.name).as_str()),
                    std::string(request.protocol.as_str()), std::string(label->as_str())});
      }
    }
  }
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

void warn_conditions_on_unopened_positions(std::span<const config::Agent> document,
                                           std::vector<LabelledPosition> opened_by_document,
                                           const CoreObservables& agents, const Simulator& simulator,
                                           DocumentWarnings& warnings) {
  // A user's generator may open any label for any agent: no label is known not to open.
  if (std::ranges::any_of(simulator.generators,
                          [](const sim::TxGeneratorPtr& generator) { return generator->may_send_any_request(); }))
    return;
  const SharedState& state = simulator.shared_state;
  const EngineProtocols protocols(state.protocols);
  const OpenedLabels opened = positions_opened(std::move(opened_by_document), document, agents, state, protocols);
  for_each_condition(document, [&](const std::string& path, std::string_view text) {
    for (const LabelledPosition& read : positions_read(text, state.parameters, protocols)) {
      ++action_check_work().label_comparisons;
      if (opened.holds(read)) continue;
      warnings.add(path, fmt::format("expected a position the document opens: no action opens a position labelled "
                                     "{} for {} on {}{}, so the run fails where it reads it",
                                     config::shown_name(read.label), read.agent, read.protocol,
                                     config::did_you_mean(read.label, opened.beside(read))));
    }
  });
}

}  // namespace kvq::engine
