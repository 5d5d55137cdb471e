#pragma once
// The formatting layer: writes each recorded event as one line. Lines from different
// threads never interleave; a failed write is reported on the error writer and the event
// is lost, nothing is thrown. A line that would wait, for the lock or for a reader of a
// full pipe, waits inside the wait hook (wait_hook.hpp) and is still written whole; only
// a hook that ends the thread as it steps back leaves by that thread's unwind.
// A forked child writes under a lock of its own: the parent's may have been held at
// the fork by a thread stuck in a write (a slow or full pipe), which the child does not
// have and would wait on for ever.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "kvq/base/per_process.hpp"
#include "kvq/log/line_format.hpp"
#include "kvq/log/writer.hpp"

namespace kvq::log {

class Format {
 public:
  // Standard output, errors on standard error; either writes nowhere when it was not open
  // at construction.
  explicit Format(bool colour);
  Format(std::unique_ptr<Writer> out, std::unique_ptr<Writer> errors, bool colour);

  void write(const EventView& event, Scope scope) const;

 private:
  friend class WaitsHeldOff;
  // Writes `rest` under the lock, waiting as it must (stepped aside when `aside`), and
  // reports `failure` or the write's own.
  void write_waiting(std::unique_lock<std::mutex>& guard, std::string_view rest, std::optional<std::string>& failure,
                     bool aside) const;
  void write_held_back() const;

  std::unique_ptr<Writer> out_;
  std::unique_ptr<Writer> errors_;
  bool colour_;
  mutable PerProcess<std::mutex> lock_;
};

// While one lives on a thread, that thread's lines never wait through the hook: a line
// that cannot be written at once is kept, with every later one, and written (waiting as
// it must) when the thread's outermost one ends. For code that holds what another thread
// may reach as soon as the hook lets it in (a value one of its calls has borrowed).
class WaitsHeldOff {
 public:
  WaitsHeldOff() noexcept;
  WaitsHeldOff(const WaitsHeldOff&) = delete;
  WaitsHeldOff& operator=(const WaitsHeldOff&) = delete;
  // Writes the kept lines through the hook, which may end the thread (wait_hook.hpp).
  ~WaitsHeldOff() noexcept(false);
};

}  // namespace kvq::log
