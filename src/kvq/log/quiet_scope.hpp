#pragma once
// A scope in which the calling thread records nothing: no event, whatever its level or
// target, and no span. For work whose effects are thrown away, such as actions tried on
// a copy of a state, whose lines a reader of the log would take for the real ones.
// Other threads log as before; scopes nest.
namespace kvq::log {

class QuietScope {
 public:
  QuietScope() noexcept;
  ~QuietScope();
  QuietScope(const QuietScope&) = delete;
  QuietScope& operator=(const QuietScope&) = delete;
};

// Whether the calling thread is inside a QuietScope.
bool thread_is_quiet() noexcept;

}  // namespace kvq::log
