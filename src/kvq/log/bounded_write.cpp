/*
 * Writes a line by polling, first for the line lock and then for room in the output, with one
 * deadline covering both. The count of dropped lines also steers later calls: once it is nonzero
 * their deadline is already due, and the first drop registers the exit report.
 */
#include "kvq/log/bounded_write.hpp"

#include <fmt/core.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace kvq::log {
namespace {

// Long beside a line's write, short beside a person waiting for a process to end.
constexpr std::chrono::milliseconds kBound{100};
constexpr std::chrono::milliseconds kPoll{1};

std::atomic<std::size_t> dropped{0};
std::atomic<Writer*> told_on{nullptr};

// Without waiting either: the error output may have lost its reader too.
void tell_how_many_were_dropped() {
  Writer* errors = told_on.load(std::memory_order_acquire);
  const std::size_t count = dropped.load(std::memory_order_relaxed);
  if (errors == nullptr || count == 0) return;
  (void)errors->write_without_waiting(
      fmt::format("Unable to write {} events to the log output at the end: its reader is gone\n", count));
}

std::expected<void, std::string> drop(Writer& errors) {
  // fetch_add returns the old count, so exactly one thread sees 0 and the report is registered
  // once. `errors` has to live until that report has run at exit, since only its address is kept.
  if (dropped.fetch_add(1, std::memory_order_relaxed) == 0) {
    told_on.store(&errors, std::memory_order_release);
    std::atexit(&tell_how_many_were_dropped);
  }
  return {};
}

}  // namespace

std::expected<void, std::string> write_within_bound(std::unique_lock<std::mutex>& guard, std::string_view rest,
                                                    Writer& out, Writer& errors) {
  const bool gave_up = dropped.load(std::memory_order_relaxed) != 0;
  // Even a zero bound leaves one try at the lock and one at the write, as the clock is read only
  // after a try falls short.
  const auto deadline = std::chrono::steady_clock::now() + (gave_up ? std::chrono::milliseconds(0) : kBound);
  auto waited_out = [&] {
    if (std::chrono::steady_clock::now() >= deadline) return true;
    std::this_thread::sleep_for(kPoll);
    return false;
  };
  // Ownership is tested first because try_lock throws on a guard that already holds its mutex.
  while (!guard.owns_lock() && !guard.try_lock()) {
    if (waited_out()) return drop(errors);
  }
  while (!rest.empty()) {
    auto written = out.write_without_waiting(rest);
    if (!written) return std::unexpected(std::move(written).error());
    // A write may take only part of the line: if 4 of 10 bytes go out, the next round offers the
    // other 6.
    rest.remove_prefix(*written);
    if (!rest.empty() && waited_out()) return drop(errors);
  }
  return {};
}

}  // namespace kvq::log
