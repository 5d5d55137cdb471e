#include "kvq/log/format.hpp"

#include <fmt/core.h>
#include <unistd.h>

#include <optional>

#include "kvq/log/wait_hook.hpp"

namespace kvq::log {

Format::Format(bool colour)
    : Format(writer_to_descriptor_if_open(STDOUT_FILENO), writer_to_descriptor_if_open(STDERR_FILENO), colour) {}

Format::Format(std::unique_ptr<Writer> out, std::unique_ptr<Writer> errors, bool colour)
    : out_(std::move(out)), errors_(std::move(errors)), colour_(colour) {}

void Format::write(const EventView& event, Scope scope) const noexcept {
  try {
    std::string line = render_line(std::chrono::system_clock::now(), event, scope, colour_);
    std::unique_lock guard(lock_.get(), std::try_to_lock);
    std::string_view rest = line;
    std::optional<std::string> failure;
    if (guard.owns_lock()) {
      auto written = out_->write_without_waiting(rest);
      if (written && *written == rest.size()) return;
      if (written)
        rest.remove_prefix(*written);
      else
        failure = std::move(written).error();
    }
    // This thread waits from here on, for the lock or for its write: it steps aside
    // first, and lets go of the lock before it steps back, so no one waits on the lock
    // while this thread waits to step back.
    const WaitAside aside;
    if (!guard.owns_lock()) guard.lock();
    if (!failure)
      if (auto written = out_->write(rest); !written) failure = std::move(written).error();
    if (failure) (void)errors_->write(fmt::format("Unable to write an event to the log output: {}\n", *failure));
    guard.unlock();
  } catch (...) {  // NOLINT(bugprone-empty-catch): a log write never fails its caller
    // Out of memory while formatting (or making a forked child's lock): the event is
    // lost, the caller carries on.
  }
}

}  // namespace kvq::log
