/*
 * Lets a worker and a task's owner settle through one atomic state whether a queued task runs, and
 * tracks each thread's current task.
 */
#include "kvq/market_data/basics/task_control.hpp"

namespace kvq::market_data {
namespace {
thread_local const TaskControl* current = nullptr;
}  // namespace

bool TaskControl::start() noexcept {
  State queued = State::Queued;
  return state_.compare_exchange_strong(queued, State::Running, std::memory_order_acq_rel);
}

bool TaskControl::cancel() noexcept {
  cancelled_.store(true, std::memory_order_release);
  // Only one exchange can leave Queued: if this one wins, a later `start` fails.
  State queued = State::Queued;
  return !state_.compare_exchange_strong(queued, State::Skipped, std::memory_order_acq_rel);
}

// Keeps the outer task, so nested scopes must end in reverse order.
CurrentTask::CurrentTask(const TaskControl& control) noexcept : outer_(current) { current = &control; }

CurrentTask::~CurrentTask() { current = outer_; }

bool current_task_cancelled() noexcept { return current != nullptr && current->cancelled(); }

}  // namespace kvq::market_data
