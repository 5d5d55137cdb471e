#pragma once
// The "is this enabled?" checks and event emission through the global subscriber.
// Until a subscriber is installed every check is one relaxed atomic load that fails.
#include <atomic>
#include <string_view>

#include "kvq/log/callsite.hpp"
#include "kvq/log/field.hpp"
#include "kvq/log/level.hpp"

namespace kvq::log {

namespace detail {
// Off until a subscriber is installed; then the filter's threshold.
extern std::atomic<LevelFilter> g_threshold;

bool callsite_enabled(const Callsite& site) noexcept;
void emit(const Callsite& site, std::string_view message, const Fields& fields);
}  // namespace detail

// Cheapest check: could anything at `level` be recorded at all?
inline bool level_enabled(Level level) noexcept {
  return enables(detail::g_threshold.load(std::memory_order_relaxed), level);
}

// Whether an event of this callsite is recorded here and now (open spans included).
inline bool enabled(const Callsite& site) noexcept {
  return level_enabled(site.level) && detail::callsite_enabled(site);
}

// For a target known only at run time; asks the filter on every call.
bool enabled(Level level, std::string_view target) noexcept;

// Records an event if the filter lets it through.
void event(Level level, std::string_view target, std::string_view message, const Fields& fields = {});

}  // namespace kvq::log
