#include "kvq/log/format.hpp"

#include <cxxabi.h>
#include <fmt/core.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <utility>

#include "kvq/log/bounded_write.hpp"
#include "kvq/log/wait_hook.hpp"

namespace kvq::log {
namespace {

// The lines this thread keeps while it holds its waits off, in order, and the format
// that kept them (the subscriber's, the only one that logs).
struct HeldBack {
  int holds = 0;
  const Format* format = nullptr;
  std::string lines;
};

thread_local HeldBack t_held;

}  // namespace

Format::Format(bool colour)
    : Format(writer_to_descriptor_if_open(STDOUT_FILENO), writer_to_descriptor_if_open(STDERR_FILENO), colour) {}

Format::Format(std::unique_ptr<Writer> out, std::unique_ptr<Writer> errors, bool colour)
    : out_(std::move(out)), errors_(std::move(errors)), colour_(colour) {}

void Format::write(const EventView& event, Scope scope) const {
  try {
    std::string line = render_line(std::chrono::system_clock::now(), event, scope, colour_);
    HeldBack& held = t_held;
    if (held.holds > 0 && !held.lines.empty()) {
      held.lines += line;  // behind the lines this thread already keeps
      return;
    }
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
    if (held.holds > 0) {
      // A line begun is finished under the lock, so that no other line cuts it: only one
      // longer than a pipe writes at once comes here, and its rest waits in place.
      if (rest.size() != line.size()) return write_waiting(guard, rest, failure, false);
      held.format = this;
      held.lines = std::move(line);
      return;
    }
    write_waiting(guard, rest, failure, true);
  } catch (const abi::__forced_unwind&) {
    // The hook's runtime ended this thread as it stepped back (the line is written and
    // the lock free by then): the unwind goes on to the thread's start.
    throw;
  } catch (...) {  // NOLINT(bugprone-empty-catch): a log write never fails its caller
    // Out of memory while formatting (or making a forked child's lock): the event is
    // lost, the caller carries on.
  }
}

void Format::write_waiting(std::unique_lock<std::mutex>& guard, std::string_view rest,
                           std::optional<std::string>& failure, bool aside) const {
  auto report_and_unlock = [&] {
    if (failure) (void)errors_->write(fmt::format("Unable to write an event to the log output: {}\n", *failure));
    if (guard.owns_lock()) guard.unlock();
  };
  auto finish = [&] {
    if (!guard.owns_lock()) guard.lock();
    if (!failure)
      if (auto written = out_->write(rest); !written) failure = std::move(written).error();
    report_and_unlock();
  };
  if (!aside) return finish();
  // This thread waits from here on, for the lock or for its write: it steps aside first,
  // and lets go of the lock before it steps back, so no one waits on the lock while this
  // thread waits to step back.
  const WaitAside stepped;
  if (!stepped.bounded()) return finish();
  if (!failure)
    if (auto written = write_within_bound(guard, rest, *out_, *errors_); !written) failure = std::move(written).error();
  report_and_unlock();
}

void Format::write_held_back() const {
  std::string lines = std::exchange(t_held.lines, std::string());
  std::unique_lock guard(lock_.get(), std::defer_lock);
  std::optional<std::string> failure;
  write_waiting(guard, lines, failure, true);
}

WaitsHeldOff::WaitsHeldOff() noexcept { ++t_held.holds; }

WaitsHeldOff::~WaitsHeldOff() noexcept(false) {
  HeldBack& held = t_held;
  if (--held.holds > 0 || held.lines.empty()) return;
  try {
    held.format->write_held_back();
  } catch (const abi::__forced_unwind&) {
    throw;
  } catch (...) {  // NOLINT(bugprone-empty-catch): a log write never fails its caller
  }
}

}  // namespace kvq::log
