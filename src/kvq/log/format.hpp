#pragma once
// The formatting layer: writes each recorded event as one line. Lines from different
// threads never interleave; a failed write is reported on the error writer and the event
// is lost, nothing is thrown. A line that would wait, for the lock or for a reader of a
// full pipe, waits inside the wait hook (wait_hook.hpp) and is still written whole.
// A forked child writes under a lock of its own: the parent's may have been held at
// the fork by a thread stuck in a write (a slow or full pipe), which the child does not
// have and would wait on for ever.
#include <memory>
#include <mutex>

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

  void write(const EventView& event, Scope scope) const noexcept;

 private:
  std::unique_ptr<Writer> out_;
  std::unique_ptr<Writer> errors_;
  bool colour_;
  mutable PerProcess<std::mutex> lock_;
};

}  // namespace kvq::log
