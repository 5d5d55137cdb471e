#pragma once
// One open span as the subscriber keeps it while the span lives.
#include <optional>
#include <span>
#include <string>

#include "kvq/log/field.hpp"
#include "kvq/log/level.hpp"

namespace kvq::log {

struct SpanRecord {
  std::string name;
  std::string target;
  Level level;
  Fields fields;
  // Printed in the context of the events inside it.
  bool shown = false;
  // Set when a span-condition directive names this span: the threshold for the events
  // inside it, overriding the per-target threshold.
  std::optional<LevelFilter> scope_level{};
};

// The open spans of one thread, outermost first.
using Scope = std::span<const SpanRecord* const>;

}  // namespace kvq::log
