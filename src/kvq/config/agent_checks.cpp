/*
 * Walks an agent from its name down to single actions and adds what breaks a rule to the caller's
 * report. Each level extends the path it was handed by a key or an index, so a finding in an
 * action carries steps such as strategy, timed_events, 2, actions, 1, condition. The helpers
 * return nothing, and a finding in one field leaves the next to be checked as well. Calls stand in
 * the byte order of the field names, which sets the order of the findings, so a new check has to
 * be put in its place.
 */
#include "kvq/config/agent_checks.hpp"

#include "kvq/config/rule_checks.hpp"
#include "kvq/core/keyed_collection.hpp"
#include "kvq/decimal/decimal_range.hpp"
#include "kvq/lang/condition.hpp"

namespace kvq::config {
namespace {

using core::ChildPath;
using core::PathProvider;
using core::ValidationReport;

// Only the names are looked at; a value may be of any kind.
void validate_custom_variables(const std::vector<CustomVariable>& variables, const PathProvider& parent,
                               ValidationReport& report) {
  const ChildPath list(parent, "custom_variables");
  for (std::size_t i = 0; i < variables.size(); ++i)
    check_identifier(variables[i].name.as_str(), ChildPath(ChildPath(list, i), "name"), report);
}

void validate_action(const Action& action, const PathProvider& where, ValidationReport& report) {
  check_identifier(action.action_name.as_str(), ChildPath(where, "action_name"), report);
  if (action.condition) {
    if (auto parsed = lang::RawCondition::check_syntax(action.condition->as_str()); !parsed)
      report.add(ChildPath(where, "condition").path(), parsed.error().text());
  }
  validate_custom_variables(action.custom_variables, where, report);
  check_identifier_or_addr(action.protocol_id, ChildPath(where, "protocol_id"), report);
}

void validate_actions(const std::vector<Action>& actions, const PathProvider& body, ValidationReport& report) {
  const ChildPath list(body, "actions");
  for (std::size_t i = 0; i < actions.size(); ++i) validate_action(actions[i], ChildPath(list, i), report);
}

// `validate_events` picks between this and the next overload by the type of the event's body.
void validate_body(const TimedBody& body, const PathProvider& where, ValidationReport& report) {
  validate_actions(body.actions, where, report);
}

// An event that repeats every 0 blocks would fire forever at one block.
void validate_body(const ContinuousBody& body, const PathProvider& where, ValidationReport& report) {
  validate_actions(body.actions, where, report);
  if (body.frequency.value == 0) report.add(ChildPath(where, "frequency").path(), "frequency must be greater than 0");
}

// An event's findings stand under its position, as the document writes its keys.
template <class Body>
void validate_events(const std::vector<Event<Body>>& events, const PathProvider& strategy, std::string_view field,
                     ValidationReport& report) {
  const ChildPath list(strategy, field);
  for (std::size_t i = 0; i < events.size(); ++i) {
    validate_body(events[i].body, ChildPath(list, i), report);
  }
}

}  // namespace

void validate_agent(const Agent& agent, const PathProvider& agent_path, ValidationReport& report) {
  check_identifier(agent.name.as_str(), ChildPath(agent_path, "name"), report);

  const ChildPath strategy(agent_path, "strategy");
  // Both kinds of event share one template; `custom_variables` falls between them by byte order.
  validate_events(agent.strategy.continuous_events, strategy, "continuous_events", report);
  validate_custom_variables(agent.strategy.custom_variables, strategy, report);
  validate_events(agent.strategy.timed_events, strategy, "timed_events", report);

  // A balance of 0 passes and one below it is a finding. The agent's benchmarks get no check in
  // this function.
  core::validate_keyed_collection_into(
      agent.wallet, agent_path, "wallet", report,
      [](const decimal::Decimal& amount, const PathProvider& where, ValidationReport& out) {
        decimal::validate_decimal_non_negative(amount, where, out);
      });
}

}  // namespace kvq::config
