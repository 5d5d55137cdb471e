/*
 * Converts levels to and from their names through tables indexed by enumerator value, so the
 * tables and the enums must keep the same order.
 */
#include "kvq/log/level.hpp"

#include <array>
#include <cstddef>

namespace kvq::log {
namespace {

constexpr std::array<std::string_view, 6> kNames = {"trace", "debug", "info", "warn", "error", "off"};
// One entry fewer than kNames, since Level has no off.
constexpr std::array<std::string_view, 5> kUpperNames = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR"};

// Folds only `text`; `lower` must already be lower case.
bool equal_ignoring_ascii_case(std::string_view text, std::string_view lower) noexcept {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

}  // namespace

std::string_view name(LevelFilter filter) noexcept { return kNames[static_cast<std::size_t>(filter)]; }

std::string_view upper_name(Level level) noexcept { return kUpperNames[static_cast<std::size_t>(level)]; }

// The matching index is the value: "Warn" stops at 3, LevelFilter::warn. Lengths must agree, so
// "warning" gives nullopt.
std::optional<LevelFilter> parse_level_filter(std::string_view text) noexcept {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (equal_ignoring_ascii_case(text, kNames[i])) return static_cast<LevelFilter>(i);
  }
  return std::nullopt;
}

}  // namespace kvq::log
