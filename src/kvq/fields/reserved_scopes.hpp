#pragma once
// The scopes every simulation's registry starts with, and the whitelists they
// share: "all" (agents' figures across protocols), "variables" (agents' own
// variables) and "common" (market spots). Pools, the spot oracle and the Python
// parameters add their tokens to the two whitelists through `extend_whitelists`.
#include <array>
#include <expected>
#include <span>
#include <string_view>

#include "kvq/base/error_chain.hpp"
#include "kvq/fields/simulator_registry.hpp"

namespace kvq::fields {

inline constexpr std::array<std::string_view, 3> kReservedScopes{"all", "variables", "common"};
bool is_reserved_scope(std::string_view name) noexcept;

// The global parser as base parser, then "all", "variables" and "common" with
// empty whitelists and no declared variables.
SimulatorRegistry registry_with_reserved_scopes();

// Appends the tokens not yet present to the whitelist of the any-protocol agent
// parser, then to that of the common parser, so positions never move. A text
// that is not a token symbol changes neither; a missing parser (a registry not
// made by `registry_with_reserved_scopes`) is reported after the first
// whitelist has already grown.
std::expected<void, ErrorChain> extend_whitelists(SimulatorRegistry& registry,
                                                  std::span<const std::string_view> tokens);

}  // namespace kvq::fields
