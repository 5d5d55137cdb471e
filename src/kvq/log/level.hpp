#pragma once
// Event levels and the level thresholds that filters hold.
#include <cstdint>
#include <optional>
#include <string_view>

namespace kvq::log {

// How important an event is, from most to least verbose.
enum class Level : std::uint8_t { trace, debug, info, warn, error };

// A threshold: records at this level or a less verbose one pass. `off` passes nothing.
enum class LevelFilter : std::uint8_t { trace, debug, info, warn, error, off };

constexpr bool enables(LevelFilter filter, Level level) noexcept {
  return static_cast<std::uint8_t>(level) >= static_cast<std::uint8_t>(filter);
}

// The more verbose of two thresholds.
constexpr LevelFilter most_verbose(LevelFilter a, LevelFilter b) noexcept { return a < b ? a : b; }

// "trace" … "error", "off": the lower-case names used in directives and messages.
std::string_view name(LevelFilter filter) noexcept;

// "TRACE", "DEBUG", "INFO", "WARN", "ERROR": the names printed in event lines.
std::string_view upper_name(Level level) noexcept;

// Reads a level name, ignoring ASCII case ("warn", "WARN", "off").
std::optional<LevelFilter> parse_level_filter(std::string_view text) noexcept;

}  // namespace kvq::log
