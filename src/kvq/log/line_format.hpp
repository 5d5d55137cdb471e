#pragma once
// The text of one event line:
//   2026-03-01T12:00:00.000001Z  INFO outer{id=7}:inner: kvq::engine: message key=value
#include <chrono>
#include <string>
#include <string_view>

#include "kvq/log/field.hpp"
#include "kvq/log/level.hpp"
#include "kvq/log/span_record.hpp"

namespace kvq::log {

struct EventView {
  Level level;
  std::string_view target;
  std::string_view message;  // may be empty: the fields follow the target directly
  const Fields& fields;
};

// RFC 3339 in UTC with microseconds, e.g. "2026-03-01T12:00:00.000001Z".
std::string rfc3339_micros(std::chrono::system_clock::time_point time);

// The whole line, ending in "\n". Only the spans marked shown appear in the context.
// With `colour`, ANSI escapes set off the time, the level, the spans and the target.
std::string render_line(std::chrono::system_clock::time_point time, const EventView& event, Scope scope, bool colour);

}  // namespace kvq::log
