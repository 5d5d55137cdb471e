/*
 * Connects the pool's fields and parsers to the registries in two separate steps: type tags go
 * once per process into the global registries, which map each tag to its read_body function, and a
 * pair of parsers goes into a given simulator registry for each protocol name. A failed tag stops
 * the run, while a failed protocol is returned to the caller.
 */
#include "kvq/uniswap_v3/fields/pool_field_registration.hpp"

#include <memory>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "kvq/base/panic.hpp"
#include "kvq/fields/field_tags.hpp"
#include "kvq/fields/reserved_scopes.hpp"
#include "kvq/uniswap_v3/fields/agent_pool_field.hpp"
#include "kvq/uniswap_v3/fields/pool_field.hpp"

namespace kvq::uniswap_v3 {

namespace {
// Written as a template because the field and parser registries take readers of different types.
template <class Registry, class BodyReader>
void add_tag(Registry& registry, std::string_view tag, BodyReader reader) {
  if (auto added = registry.add(tag, reader); !added) kvq::panic(added.error().text());
}
}  // namespace

void register_pool_fields() {
  // Shared by all callers, so concurrent first calls still add each tag once, and the later ones
  // wait until the tags are in.
  static std::once_flag once;
  std::call_once(once, [] {
    add_tag(fields::field_registry(), "FieldUniswapV3", &FieldUniswapV3::read_body);
    add_tag(fields::field_registry(), "FieldAgentUniswapV3", &FieldAgentUniswapV3::read_body);
    add_tag(fields::field_parser_registry(), "UniswapV3Parser", &UniswapV3Parser::read_body);
    add_tag(fields::field_parser_registry(), "AgentUniswapV3Parser", &AgentUniswapV3Parser::read_body);
  });
}

std::expected<void, ErrorChain> register_pool_field_parsers(fields::SimulatorRegistry& registry,
                                                            std::string_view protocol, fields::Whitelist pool_tokens,
                                                            fields::Whitelist agent_tokens) {
  // Tested before the parsers are built, so a reserved name never reaches the registry.
  if (fields::is_reserved_scope(protocol))
    return std::unexpected(
        ErrorChain(fmt::format("Cannot add {} protocol with reserved word '{}'", protocol, protocol)));
  auto added = registry.add_protocol(protocol, std::make_unique<UniswapV3Parser>(std::move(pool_tokens)),
                                     std::make_unique<AgentUniswapV3Parser>(std::move(agent_tokens)));
  if (!added) return std::unexpected(ErrorChain::of(added.error()));
  return {};
}

}  // namespace kvq::uniswap_v3
