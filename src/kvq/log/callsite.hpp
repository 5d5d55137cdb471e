#pragma once
// The fixed description of one place in the code that emits an event or opens a span.
// Macros keep one per use site in a static, so the filter's verdict on its level and
// target is worked out once and then read with a single relaxed load.
#include <atomic>
#include <cstdint>
#include <string_view>

#include "kvq/log/level.hpp"

namespace kvq::log {

// What the installed filter thinks of a callsite, independent of the spans around it.
enum class Interest : std::uint8_t {
  unknown,    // not asked yet
  never,      // no directive can enable it
  always,     // enabled whatever spans are open
  sometimes,  // depends on the open spans: asked again on every use
};

struct Callsite {
  Level level;
  std::string_view target;  // module path, "::" separated, e.g. "simulator::address_book"
  std::string_view name{};  // span name; empty for events
  mutable std::atomic<Interest> interest{Interest::unknown};
};

}  // namespace kvq::log
