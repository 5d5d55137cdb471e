#pragma once
// Rules shared by the configuration's checks, each appending its finding under the
// path of `where` when the value breaks it.
#include <string_view>

#include "kvq/core/identifier.hpp"
#include "kvq/core/pattern.hpp"
#include "kvq/core/validation.hpp"

namespace kvq::config {

// "does not match pattern /^[a-zA-Z_][a-zA-Z0-9_]*$/".
inline void check_identifier(std::string_view text, const core::PathProvider& where, core::ValidationReport& report) {
  core::check_pattern(core::kIdentifierPattern, text, where, report);
}

// "does not match pattern /^[^/]+$/".
inline void check_token_symbol(std::string_view text, const core::PathProvider& where, core::ValidationReport& report) {
  core::check_pattern(core::kTokenSymbolPattern, text, where, report);
}

// A name must be an identifier, an address "^0x[0-9a-fA-F]{40}$".
inline void check_identifier_or_addr(const core::IdentifierOrAddr& id, const core::PathProvider& where,
                                     core::ValidationReport& report) {
  core::check_pattern(id.is_address() ? core::kEthAddressPattern : core::kIdentifierPattern, id.as_str(), where,
                      report);
}

}  // namespace kvq::config
