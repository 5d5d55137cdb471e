#pragma once
// How a pool's metric names join a simulation: the tags of its field families
// and parsers in the process-wide registries, and the pool's two parsers in the
// field registry under the pool's name.
#include <expected>
#include <string_view>

#include "kvq/base/error_chain.hpp"
#include "kvq/fields/simulator_registry.hpp"
#include "kvq/fields/whitelist.hpp"

namespace kvq::uniswap_v3 {

// Adds "FieldUniswapV3" and "FieldAgentUniswapV3" to the field registry and
// "UniswapV3Parser" and "AgentUniswapV3Parser" to the field-parser registry; call
// at start-up, before the first document is read (later calls do nothing).
void register_pool_fields();

// Registers the pool's field parser (pool.<field>, over `pool_tokens`) and its
// agent field parser (agent.pool.<field>, over `agent_tokens`) under `protocol`.
// Fails, leaving the registry unchanged, on a reserved name ("Cannot add {name}
// protocol with reserved word '{name}'"), a name that is neither an identifier
// nor an address, or one already registered.
std::expected<void, ErrorChain> register_pool_field_parsers(fields::SimulatorRegistry& registry,
                                                            std::string_view protocol, fields::Whitelist pool_tokens,
                                                            fields::Whitelist agent_tokens);

}  // namespace kvq::uniswap_v3
