#include "kvq/engine/builder/condition_warnings.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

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

template <class Event>
void warn_events(const std::vector<Event>& events, std::string_view events_path,
                 const lang::SealedParameters& parameters, DocumentWarnings& warnings) {
  for (std::size_t e = 0; e < events.size(); ++e) {
    const std::vector<config::Action>& actions = events[e].body.actions;
    for (std::size_t a = 0; a < actions.size(); ++a) {
      if (!actions[a].condition) continue;
      for (const Unvalued& metric : unvalued_metrics(actions[a].condition->as_str(), parameters))
        warnings.add(fmt::format("{}[{}].actions[{}].condition", events_path, e, a),
                     fmt::format("expected metrics that have values: no run gives {} a value, so the run fails "
                                 "where it evaluates the condition ({})",
                                 metric.name, metric.failure));
    }
  }
}

}  // namespace

void warn_conditions_on_unvalued_metrics(std::span<const config::Agent> agents,
                                         const lang::SealedParameters& parameters, DocumentWarnings& warnings) {
  for (std::size_t i = 0; i < agents.size(); ++i) {
    const config::Strategy& strategy = agents[i].strategy;
    warn_events(strategy.timed_events, fmt::format("agents[{}].strategy.timed_events", i), parameters, warnings);
    warn_events(strategy.continuous_events, fmt::format("agents[{}].strategy.continuous_events", i), parameters,
                warnings);
  }
}

}  // namespace kvq::engine
