#pragma once
// Giving up on a task that runs on a worker of an asynchronous runtime. The runtime
// keeps one `TaskControl` per task and shows it to the code the task runs, on the
// worker's thread; every wait on a service looks at it, so a cancelled task leaves
// that wait within `kCancelPoll`, closes its connection on the way out and frees its
// worker. A task that was never started is simply not run.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>

#include "kvq/base/interrupt.hpp"

namespace kvq::market_data {

// How often a wait on a service looks whether its task was cancelled: as often as a
// blocking wait looks for an interrupt.
inline constexpr std::chrono::milliseconds kCancelPoll = kInterruptPoll;

// How long a wait with `left` before its end may block before it looks again: whole
// milliseconds, rounded up, at most `kCancelPoll`.
inline int cancel_poll_slice_ms(std::chrono::nanoseconds left) {
  return static_cast<int>(std::min(std::chrono::ceil<std::chrono::milliseconds>(left), kCancelPoll).count());
}

// How a cancelled task ends: thrown by the wait it was in, through the query, to the
// runtime, which drops it (nobody waits for that task's result any more).
class TaskCancelled final : public std::exception {
 public:
  const char* what() const noexcept override { return "the task was cancelled"; }
};

class TaskControl {
 public:
  // The worker: whether to run the task; false when it was cancelled before it began.
  bool start() noexcept;
  // The task's owner: asks the task to stop. True when it had begun (its end is then
  // near and worth awaiting), false when it never will.
  bool cancel() noexcept;
  bool cancelled() const noexcept { return cancelled_.load(std::memory_order_acquire); }

 private:
  enum class State : std::uint8_t { Queued, Running, Skipped };
  std::atomic<State> state_{State::Queued};
  std::atomic<bool> cancelled_{false};
};

// Marks the calling thread as running the task of `control` while it lives.
class CurrentTask {
 public:
  explicit CurrentTask(const TaskControl& control) noexcept;
  ~CurrentTask();
  CurrentTask(const CurrentTask&) = delete;
  CurrentTask& operator=(const CurrentTask&) = delete;

 private:
  const TaskControl* outer_;
};

// Whether the task the calling thread runs was cancelled; never outside a task.
bool current_task_cancelled() noexcept;

// The check between the steps of a loop over outside data (rows, list elements, file
// chunks): a cancelled task ends there, as it would at its next wait on a service.
inline void throw_if_task_cancelled() {
  if (current_task_cancelled()) throw TaskCancelled();
}

}  // namespace kvq::market_data
