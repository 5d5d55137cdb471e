#pragma once
// The rules of a document's environment section: the factory ids that key its
// protocol entries must be identifiers and, in a back-test, the keys of its token
// addresses token symbols. A map's failing keys make one finding at the map's
// field, listing each key with its message.
#include "kvq/config/config_file.hpp"
#include "kvq/core/validation.hpp"

namespace kvq::config {

// Appends the findings below `parent`; the chosen form adds no path component.
// A back-test's protocol entries are checked before its token addresses.
void validate_environment(const SimulationOrBacktestEnvironment& environment, const core::PathProvider& parent,
                          core::ValidationReport& report);

}  // namespace kvq::config
