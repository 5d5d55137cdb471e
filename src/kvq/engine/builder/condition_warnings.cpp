#include "kvq/engine/builder/condition_warnings.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kvq/config/nearest_name.hpp"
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

// Whether the build may ask the protocol `id` what its requests open: only one whose
// code is the engine's own, never a user's.
bool runs_engine_code(const sim::Protocols& protocols, const core::IdentifierOrAddr& id) {
  const sim::ProtocolPtr* protocol = protocols.find(id);
  if (protocol == nullptr) return false;
  const std::unique_ptr<sim::ActionJudge> judge = (*protocol)->action_judge();
  return judge != nullptr && judge->runs_on_a_copy();
}

// The labelled positions on protocols that run the engine's code that the condition
// `text` reads, each once, in order.
std::vector<LabelledPosition> positions_read(std::string_view text, const lang::SealedParameters& parameters,
                                             const sim::Protocols& protocols) {
  std::vector<LabelledPosition> found;
  auto checked = lang::CheckedCondition::parse(text, parameters);
  if (!checked) return found;
  auto read = checked->required_fields(parameters);
  if (!read) return found;
  for (const lang::CollectedField& metric : *read) {
    const auto* field = std::get_if<fields::AgentProtocolField>(&metric.field.value());
    const std::optional<std::string_view> label = field != nullptr ? field->field->labelled_position() : std::nullopt;
    if (label && runs_engine_code(protocols, field->protocol))
      found.push_back({std::string(field->agent.as_str()), std::string(field->protocol.as_str()), std::string(*label)});
  }
  std::ranges::sort(found);
  const auto repeats = std::ranges::unique(found);
  found.erase(repeats.begin(), repeats.end());
  return found;
}

// Every labelled position the document's actions open, wherever their events fall,
// as each protocol that runs the engine's code reads the request it builds of them.
std::vector<LabelledPosition> positions_opened(std::span<const config::Agent> agents, const sim::Protocols& protocols) {
  std::vector<LabelledPosition> opened;
  const core::ArcStr source("");
  const auto actions = [&](const config::Agent& agent, const std::vector<config::Action>& list) {
    for (const config::Action& action : list) {
      if (!runs_engine_code(protocols, action.protocol_id)) continue;
      const sim::ProtocolPtr& protocol = *protocols.find(action.protocol_id);
      auto request = protocol->build_payload(source, core::EthAddr{}, action.payload);
      if (!request || !*request) continue;
      if (auto label = protocol->labelled_position(**request))
        opened.push_back(
            {std::string(agent.name.as_str()), std::string(action.protocol_id.as_str()), std::string(label->as_str())});
    }
  };
  for (const config::Agent& agent : agents) {
    for (const auto& event : agent.strategy.timed_events) actions(agent, event.body.actions);
    for (const auto& event : agent.strategy.continuous_events) actions(agent, event.body.actions);
  }
  return opened;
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
                                           const lang::SealedParameters& parameters, const sim::Protocols& protocols,
                                           DocumentWarnings& warnings) {
  const std::vector<LabelledPosition> opened = positions_opened(document, protocols);
  for_each_condition(document, [&](const std::string& path, std::string_view text) {
    for (const LabelledPosition& read : positions_read(text, parameters, protocols)) {
      if (std::ranges::find(opened, read) != opened.end()) continue;
      std::vector<std::string_view> labels;
      for (const LabelledPosition& made : opened)
        if (made.agent == read.agent && made.protocol == read.protocol) labels.push_back(made.label);
      warnings.add(path, fmt::format("expected a position the document opens: no action opens a position labelled "
                                     "{} for {} on {}{}, so the run fails where it reads it",
                                     config::shown_name(read.label), read.agent, read.protocol,
                                     config::did_you_mean(read.label, labels)));
    }
  });
}

}  // namespace kvq::engine
