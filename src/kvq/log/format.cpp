#include "kvq/log/format.hpp"

#include <fmt/core.h>
#include <unistd.h>

namespace kvq::log {

Format::Format(bool colour)
    : Format(std::make_unique<FdWriter>(STDOUT_FILENO), std::make_unique<FdWriter>(STDERR_FILENO), colour) {}

Format::Format(std::unique_ptr<Writer> out, std::unique_ptr<Writer> errors, bool colour)
    : out_(std::move(out)), errors_(std::move(errors)), colour_(colour) {}

void Format::write(const EventView& event, Scope scope) const noexcept {
  try {
    std::string line = render_line(std::chrono::system_clock::now(), event, scope, colour_);
    std::lock_guard guard(lock_.get());
    auto written = out_->write(line);
    if (!written)
      (void)errors_->write(fmt::format("Unable to write an event to the log output: {}\n", written.error()));
  } catch (...) {  // NOLINT(bugprone-empty-catch): a log write never fails its caller
    // Out of memory while formatting (or making a forked child's lock): the event is
    // lost, the caller carries on.
  }
}

}  // namespace kvq::log
