/*
 * Turns each kind of field name failure into its message and lists the errors beneath it.
 * `to_string` visits the variant and lets overload resolution pick the matching `text`, while
 * `causes` looks only at the two kinds that wrap another error. Those two also take their message
 * from the wrapped error, so no text is added around it.
 */
#include "kvq/lang/field_parse_error.hpp"

#include <fmt/format.h>

namespace kvq::lang {

namespace {
using E = FieldParseError;
std::string text(const E::InvalidSyntax& e) {
  return fmt::format("Invalid metric syntax while parsing '{}': {}", e.metric, e.error);
}
std::string text(const E::InvalidMetric& e) { return fmt::format("Invalid {} metric '{}'", e.context, e.metric); }
std::string text(const E::InvalidTimeseries&) { return "Requires a timeseries got a scalar"; }
std::string text(const E::InvalidTokenPair& e) { return fmt::format("Invalid token pair '{}'", e.token_pair); }
std::string text(const E::InvalidToken& e) { return fmt::format("Invalid token '{}'", e.token); }
// The message comes complete from whoever built the error, unlike the kinds that fill in a
// template.
std::string text(const E::MissingOption& e) { return e.msg; }
std::string text(const E::UnusedOptions& e) { return e.msg; }
std::string text(const E::DuplicatedOption& e) { return fmt::format("Duplicated option {}", e.msg); }
std::string text(const E::NoAgentSupport& e) { return fmt::format("Agent doesn't support protocol '{}'", e.protocol); }
std::string text(const E::NotComposedMetric& e) {
  return fmt::format("Undefined local (non-composite) variable {}", e.metric);
}
// Only the agent is shown, not the rejected metric: agent "a" gives "Expected
// 'a.(all|variables|<protocol_name>).<metric>' format".
std::string text(const E::InvalidAgentMetricFormat& e) {
  return fmt::format("Expected '{}.(all|variables|<protocol_name>).<metric>' format", e.agent);
}
std::string text(const E::UnknownAgentProtocol& e) { return fmt::format("Unknown agent protocol '{}'", e.protocol); }
std::string text(const E::UnknownAgentOrProtocol& e) { return fmt::format("Unknown agent or protocol '{}'", e.name); }
std::string text(const E::UnsupportedAgentVariableOption& e) {
  return fmt::format("Agent variables can't take option '{}'", e.name);
}
std::string text(const E::InvalidAgentVariable& e) {
  return fmt::format("Invalid agent variable '{}' for agent '{}'", e.variable, e.agent);
}
std::string text(const E::InvalidIdentifier& e) { return e.error.to_string(); }
std::string text(const E::BadIdentifier& e) { return e.error.to_string(); }
}  // namespace

std::string FieldParseError::to_string() const {
  // A new alternative in the variant needs its own `text` overload above, or this call does not
  // compile.
  return std::visit([](const auto& e) { return text(e); }, error);
}

std::vector<std::string> FieldParseError::causes() const {
  if (const auto* invalid = std::get_if<InvalidIdentifier>(&error)) {
    // The wrapped error is itself a variant; only its syntax kind carries a further error to list.
    if (const auto* syntax = std::get_if<core::ComposedIdentifierError::Syntax>(&invalid->error.error))
      return {syntax->error.to_string()};
    return {};
  }
  if (const auto* bad = std::get_if<BadIdentifier>(&error)) return bad->error.causes();
  return {};
}

// An `InvalidToken` holding "x" with context "'x + 1' starting at position 4" reads "Invalid token
// 'x' in 'x + 1' starting at position 4".
std::string ContextualFieldParseError::to_string() const { return fmt::format("{} in {}", error.to_string(), context); }

}  // namespace kvq::lang
