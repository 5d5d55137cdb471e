#pragma once
// Installation of the process-wide subscriber: once per process, never replaced.
#include <expected>
#include <string_view>

#include "kvq/log/filter.hpp"
#include "kvq/log/format.hpp"

namespace kvq::log {

struct SetGlobalDefaultError {
  std::string_view message() const noexcept { return "a global default trace dispatcher has already been set"; }
};

// Composes the span registry, `filter` and `format` into the global subscriber. Of two
// calls, even concurrent ones, only the first succeeds; a later one changes nothing.
std::expected<void, SetGlobalDefaultError> install_global(Filter filter, Format format);

}  // namespace kvq::log
