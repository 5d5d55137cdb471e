#pragma once
// The simulator's asynchronous runtime: one pool of worker threads per process (one
// per processor), created on first use and never shut down. Engine code runs a
// market-data operation with `block_on`, which hands it to a worker and waits on the
// calling thread; prefetch tasks are spawned and joined later through their handle.
// `StateRuntime` is the shared handle engine objects keep; copies share the one pool.
// A forked child has none of its parent's workers: the runtime starts a pool of its
// own there at its first use, and a task the parent had not finished is never waited
// for in the child.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "kvq/base/error_chain.hpp"
#include "kvq/base/fork_generation.hpp"
#include "kvq/base/interrupt.hpp"
#include "kvq/log/wait_hook.hpp"
#include "kvq/market_data/basics/task_control.hpp"

namespace kvq::market_data {

// The stored failure of the runtime's creation, reported to every caller.
inline constexpr std::string_view kRuntimeInitFailure = "Failed to initialise the asynchronous runtime";

// How long an interrupted wait gives its cancelled task to end before the caller is
// released anyway: a task that stops at its next check (a wait on a service, a row,
// a chunk of a file) has closed its connection by then; one stuck in a system call
// (a FIFO nobody reads, a slow disk) is left to end on its own. The caller is thus
// released within this bound plus one `kInterruptPoll` of the interrupt.
inline constexpr std::chrono::milliseconds kCancelledTaskGrace{1000};

// How a wait ends, in a forked child, on a task its parent had not finished: no thread
// of the child runs it.
class TaskLeftByFork final : public std::exception {
 public:
  const char* what() const noexcept override {
    return "the task was left unfinished in the process this one was forked from";
  }
};

// The handle of a spawned task. Dropping it detaches the task: it runs to its end
// and its result is discarded. A wait on it that is interrupted cancels the task
// instead: it stops at its next check of its cancellation (its connection closed),
// and the interrupt is reported once it has ended or after `kCancelledTaskGrace`,
// whichever comes first. A task may therefore outlive its caller's frame: it owns
// everything it touches (captured by value or shared), never the caller's locals.
// A task not yet begun never runs. In a forked child, a wait on a task the parent had
// not finished throws TaskLeftByFork at once.
template <class T>
class JoinHandle {
 public:
  JoinHandle(std::future<T> future, std::shared_ptr<TaskControl> control)
      : future_(std::move(future)), control_(std::move(control)) {}

  // Whether the task has ended, without waiting.
  bool is_finished() const { return future_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

  // Whether this process was forked from the one that spawned the task before the
  // task ended: it never will here.
  bool left_by_fork() const { return generation_ != fork_generation() && !is_finished(); }

  // Waits for the task and hands over its result; what the task threw is thrown here.
  // An interrupt while waiting cancels the task and throws Interrupted.
  T wait() {
    await_interruptibly();
    return future_.get();
  }

  // Waits for the task; a task that ended by throwing gives the join error's text.
  // An interrupt while waiting cancels the task and throws Interrupted.
  std::expected<T, std::string> join() {
    try {
      await_interruptibly();
    } catch (const TaskLeftByFork& e) {
      return std::unexpected(std::string("task failed: ") + e.what());
    }
    try {
      return wait();
    } catch (const std::exception& e) {
      return std::unexpected(std::string("task failed: ") + e.what());
    } catch (...) {
      return std::unexpected(std::string("task failed"));
    }
  }

 private:
  void await_interruptibly() const {
    while (!ends_within(kInterruptPoll)) {
      if (left_by_fork()) throw TaskLeftByFork();
      if (!interrupt_pending()) continue;
      if (control_->cancel()) (void)ends_within(kCancelledTaskGrace);
      throw Interrupted();
    }
  }

  // Whether the task ends within `bound`. A wait that does not end at once is made
  // stepped aside, through the log's wait hook: the task may itself wait in the log,
  // for a reader of a full pipe that needs what this thread holds (in Python, the
  // interpreter lock), and this thread takes it back for its checks.
  bool ends_within(std::chrono::milliseconds bound) const {
    if (is_finished()) return true;
    const log::WaitAside aside;
    return future_.wait_for(bound) == std::future_status::ready;
  }

  std::future<T> future_;
  std::shared_ptr<TaskControl> control_;
  std::uint64_t generation_ = fork_generation();
};

class AsyncRuntime {
 public:
  // Starts `workers` threads (at least one); throws std::system_error when a thread
  // cannot be started (here, or at the first use in a forked child, which starts as
  // many of its own).
  explicit AsyncRuntime(std::size_t workers);
  ~AsyncRuntime();
  AsyncRuntime(const AsyncRuntime&) = delete;
  AsyncRuntime& operator=(const AsyncRuntime&) = delete;

  // Runs `task` on a worker, which shows the task's control to the waits it makes.
  // The task keeps its own copy of `task`, which must own what it uses (see
  // JoinHandle): capture by value, never by reference.
  template <class F>
  JoinHandle<std::invoke_result_t<std::decay_t<F>&>> spawn(F&& task) {
    using T = std::invoke_result_t<std::decay_t<F>&>;
    auto control = std::make_shared<TaskControl>();
    std::packaged_task<T()> packaged(std::decay_t<F>(std::forward<F>(task)));
    JoinHandle<T> handle(packaged.get_future(), control);
    post([packaged = std::move(packaged), control]() mutable {
      if (!control->start()) return;
      const CurrentTask running(*control);
      packaged();
    });
    return handle;
  }

  // Runs `operation` on a worker and waits for it on the calling thread; an
  // exception it throws is thrown again here, and an interrupt cancels it (see
  // JoinHandle: the operation owns what it uses, as a spawned task does). Never
  // called from a worker (that could wait on itself): doing so is a broken invariant.
  template <class F>
  std::invoke_result_t<std::decay_t<F>&> block_on(F&& operation) {
    refuse_inside_worker();
    return spawn(std::forward<F>(operation)).wait();
  }

  // Whether the calling thread is one of this runtime's workers.
  bool inside_worker() const;

 private:
  struct Pool;
  // This process's workers, started afresh in a forked child.
  Pool& pool() const;
  void post(std::move_only_function<void()> work);
  void refuse_inside_worker() const;

  std::size_t workers_;
  mutable std::atomic<Pool*> pool_;  // owned; a parent's left as it is in a forked child
};

class StateRuntime {
 public:
  explicit StateRuntime(std::shared_ptr<AsyncRuntime> runtime) : runtime_(std::move(runtime)) {}

  template <class F>
  auto spawn(F&& task) const {
    return runtime_->spawn(std::forward<F>(task));
  }
  template <class F>
  auto block_on(F&& operation) const {
    return runtime_->block_on(std::forward<F>(operation));
  }

  friend bool operator==(const StateRuntime& a, const StateRuntime& b) noexcept { return a.runtime_ == b.runtime_; }

 private:
  std::shared_ptr<AsyncRuntime> runtime_;  // never null
};

// A once-filled cell: the first `get` runs its initialiser while concurrent callers
// wait; from then on every call sees the same runtime, or the stored failure text.
// A failed creation is never tried again.
class RuntimeCell {
 public:
  using Init = std::function<std::shared_ptr<AsyncRuntime>()>;  // may throw
  std::expected<StateRuntime, ErrorChain> get(const Init& init);

 private:
  std::once_flag once_;
  std::shared_ptr<AsyncRuntime> runtime_;
};

// The process's runtime.
std::expected<StateRuntime, ErrorChain> simulator_runtime();

}  // namespace kvq::market_data
