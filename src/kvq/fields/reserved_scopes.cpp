/*
 * Builds the starting field registry and later grows the token whitelists held inside two of its
 * parsers. The reserved scopes go in through the ordinary registration call, and the whitelists
 * are reached afterwards by parser type, not by scope name. Both whitelists are offered the same
 * tokens in the same order.
 */
#include "kvq/fields/reserved_scopes.hpp"

#include <algorithm>

#include "kvq/base/panic.hpp"
#include "kvq/fields/agent_any_protocol_field.hpp"
#include "kvq/fields/agent_variable.hpp"
#include "kvq/fields/common_field.hpp"
#include "kvq/fields/global_field.hpp"

namespace kvq::fields {

bool is_reserved_scope(std::string_view name) noexcept {
  return std::ranges::find(kReservedScopes, name) != kReservedScopes.end();
}

SimulatorRegistry registry_with_reserved_scopes() {
  SimulatorRegistry registry(std::make_unique<GlobalFieldParser>());
  const auto add = [&](std::string_view scope, std::unique_ptr<FieldParser> protocol,
                       std::unique_ptr<FieldParser> agent) {
    // Valid names in an empty registry: a failure is a broken invariant.
    if (auto added = registry.add_protocol(scope, std::move(protocol), std::move(agent)); !added)
      kvq::panic(added.error().to_string());
  };
  // The protocol-level parser comes first, then the agent-level one. "all" and "variables" carry
  // their own parser for agent.scope.field names, "common" for scope.field names, and
  // EmptyFieldParser fills the other level.
  add(kReservedScopes[0], std::make_unique<EmptyFieldParser>(), std::make_unique<AgentAnyProtocolFieldParser>());
  add(kReservedScopes[1], std::make_unique<EmptyFieldParser>(), std::make_unique<AgentVariableParser>());
  add(kReservedScopes[2], std::make_unique<CommonFieldParser>(), std::make_unique<EmptyFieldParser>());
  return registry;
}

namespace {
template <class Parser>
std::expected<void, ErrorChain> extend(SimulatorRegistry& registry, std::span<const std::string_view> tokens,
                                       std::string_view parser_name) {
  // The look-up takes the first parser of exactly this type, so one whitelist grows per call.
  auto* parser = registry.find_parser<Parser>();
  if (!parser) return std::unexpected(ErrorChain(std::string(parser_name) + " cannot be missing, big bug happened"));
  if (auto added = parser->whitelist.add_texts(tokens); !added) return std::unexpected(ErrorChain::of(added.error()));
  return {};
}
}  // namespace

std::expected<void, ErrorChain> extend_whitelists(SimulatorRegistry& registry,
                                                  std::span<const std::string_view> tokens) {
  // Returning on the first failure leaves the common parser untouched when a token is refused
  // here.
  if (auto done = extend<AgentAnyProtocolFieldParser>(registry, tokens, "AgentAnyProtocolFieldParser"); !done)
    return done;
  return extend<CommonFieldParser>(registry, tokens, "CommonFieldParser");
}

}  // namespace kvq::fields
