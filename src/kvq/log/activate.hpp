#pragma once
// Starts logging for the process from the environment: the filter directives in KVQ_LOG
// (default "error") and the NO_COLOR switch, output on standard output.
#include <expected>
#include <string_view>

#include "kvq/log/install.hpp"

namespace kvq::log {

inline constexpr const char* kFilterVariable = "KVQ_LOG";

// Said on standard error by an activation that finds standard output closed.
inline constexpr std::string_view kNowhereWarning =
    "The log writes its lines nowhere: standard output (descriptor 1) was not open when the log was activated";

// Whether NO_COLOR (null when unset) turns colour off: only a non-empty, valid UTF-8 value does.
bool colour_disabled_by(const char* no_color) noexcept;

// Reads both variables once, writes a warning to standard error for each directive that
// does not parse, installs the global subscriber, writes kNowhereWarning to standard
// error when standard output is closed, and then logs "Log enabled with level: {}" at
// info for target "kvq_sdk::kvq_sdk". Fails, changing nothing, when a subscriber is
// already installed.
std::expected<void, SetGlobalDefaultError> activate_from_env();

}  // namespace kvq::log
