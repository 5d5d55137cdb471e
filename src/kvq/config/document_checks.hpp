#pragma once
// The rule walk over a whole document that a simulator's build runs first: every
// agent, the common section, the environment and the spot section, in that order.
// Findings are collected, never stopping the walk; the build fails when there is
// any. Printed (`ValidationReport::to_string`), each is one line "path: message",
// a list position written after its field (agents[0].name).
#include "kvq/config/common_config.hpp"
#include "kvq/config/config_file.hpp"
#include "kvq/core/validation.hpp"

namespace kvq::config {

// Empty when the document keeps every rule.
core::ValidationReport validate(const ConfigVersion& config);

// The settings' token symbols below `parent`.common: "gas_fee_ccy" when present,
// each of "mandatory_tokens", then "numeraire".
void validate_common(const CommonConfig& common, const core::PathProvider& parent, core::ValidationReport& report);

}  // namespace kvq::config
