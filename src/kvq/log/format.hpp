#pragma once
// The formatting layer: writes each recorded event as one line. Lines from different
// threads never interleave; a failed write is reported on the error writer and the event
// is lost, nothing is thrown.
#include <memory>
#include <mutex>

#include "kvq/log/line_format.hpp"
#include "kvq/log/writer.hpp"

namespace kvq::log {

class Format {
 public:
  // Standard output, errors on standard error.
  explicit Format(bool colour);
  Format(std::unique_ptr<Writer> out, std::unique_ptr<Writer> errors, bool colour);

  void write(const EventView& event, Scope scope) const noexcept;

 private:
  std::unique_ptr<Writer> out_;
  std::unique_ptr<Writer> errors_;
  bool colour_;
  std::unique_ptr<std::mutex> lock_;  // behind a pointer so that a Format can be moved
};

}  // namespace kvq::log
