/*
 * Explains a condition's missing-position error by finding which of the condition's fields it is
 * about and putting the recorded failure of that position's opening before its text.
 */
#include "kvq/engine/agents/missing_position_cause.hpp"

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "kvq/fields/metric_lookup_errors.hpp"

namespace kvq::engine {

lang::LangError with_missing_position_cause(lang::LangError error, const lang::Condition& condition,
                                            const fields::SimulatorRegistry& registry,
                                            const PositionFailures& failures) {
  const lang::InitializedCondition* initialized = condition.initialized();
  // Without an initialized condition there is no list of resolved fields to search.
  if (failures.empty() || initialized == nullptr) return error;
  for (const lang::RequiredMetric& metric : initialized->fields) {
    const auto* field = std::get_if<fields::AgentProtocolField>(&metric.field.value());
    if (field == nullptr) continue;
    const std::optional<std::string_view> label = field->field->labelled_position();
    // The error carries no field, so the field is found by building its missing-metric message
    // again and comparing the texts, which have to match exactly.
    if (!label || fields::missing_metric_message(registry, metric.field) != error.text()) continue;
    std::optional<std::string> cause = failures.cause(field->agent.as_str(), field->protocol, *label);
    // The first matching field decides; later ones are not tried.
    if (!cause) return error;
    return lang::LangError(*cause + ", so " + error.text(), error.causes());
  }
  return error;
}

}  // namespace kvq::engine
