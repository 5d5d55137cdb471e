// The simulator runtime: work handed to it runs on its workers while the caller
// waits; an interrupted wait cancels its task; spawned tasks report whether they
// finished and how; a failed creation is kept and reported to every later caller
// without a second attempt; a forked child runs on workers of its own.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "base/forked_child.hpp"
#include "kvq/base/interrupt.hpp"
#include "kvq/base/panic.hpp"
#include "kvq/market_data/engine_access/simulator_runtime.hpp"

namespace kvq::market_data {
namespace {

TEST(SimulatorRuntime, BlockOnRunsTheOperationOnAWorkerAndHandsBackItsResultOrException) {
  AsyncRuntime runtime(2);
  const auto caller = std::this_thread::get_id();
  EXPECT_NE(runtime.block_on([] { return std::this_thread::get_id(); }), caller);
  EXPECT_FALSE(runtime.inside_worker());
  EXPECT_TRUE(runtime.block_on([&] { return runtime.inside_worker(); }));
  EXPECT_THROW(runtime.block_on([]() -> int { throw Panic("broken"); }), Panic);
}

// The check the host installs; this one reports an interrupt once it is armed.
std::atomic<bool> interrupt_armed{false};
bool armed_check() { return interrupt_armed.load(); }

// A task that waits as the waits on services do: until its caller gives up on it.
int until_cancelled(std::atomic<bool>& saw) {
  while (!current_task_cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  saw = true;
  return 1;
}

TEST(SimulatorRuntime, AnInterruptEndsEveryBlockingWaitAndCancelsTheTask) {
  AsyncRuntime runtime(1);
  install_interrupt_check(&armed_check);
  interrupt_armed = true;
  // A task that stops at its next check has ended when the interrupt is reported.
  auto saw = std::make_shared<std::atomic<bool>>(false);
  EXPECT_THROW(runtime.block_on([saw] { return until_cancelled(*saw); }), Interrupted);
  EXPECT_TRUE(*saw);
  *saw = false;
  auto held = runtime.spawn([saw] { return until_cancelled(*saw); });
  EXPECT_THROW((void)held.join(), Interrupted);
  EXPECT_TRUE(*saw);
  // A task still waiting for a worker never runs.
  std::latch release(1);
  auto busy = runtime.spawn([&] {
    release.wait();
    return 0;
  });
  bool ran = false;
  EXPECT_THROW(runtime.block_on([&] { return ran = true; }), Interrupted);
  interrupt_armed = false;
  install_interrupt_check(nullptr);
  release.count_down();
  EXPECT_EQ(busy.join(), 0);
  EXPECT_EQ(runtime.block_on([] { return 3; }), 3);
  EXPECT_FALSE(ran);
}

TEST(SimulatorRuntime, AnInterruptReleasesTheCallerOfATaskThatDoesNotStop) {
  // The task ignores its cancellation, as one stuck in a system call does (a FIFO
  // nobody reads); it owns what it touches, so it may end after its caller.
  auto unstuck = std::make_shared<std::latch>(1);
  auto ended = std::make_shared<std::atomic<bool>>(false);
  AsyncRuntime runtime(1);
  install_interrupt_check(&armed_check);
  interrupt_armed = true;
  std::promise<std::string> outcome;
  std::thread caller([&] {
    try {
      runtime.block_on([unstuck, ended] {
        unstuck->wait();
        *ended = true;
        return 0;
      });
      outcome.set_value("returned");
    } catch (const Interrupted&) {
      outcome.set_value("interrupted");
    }
  });
  auto released = outcome.get_future();
  // Generous: a caller that waits for the task fails here instead of hanging.
  const bool released_first = released.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  const bool ended_first = *ended;
  unstuck->count_down();
  caller.join();
  interrupt_armed = false;
  install_interrupt_check(nullptr);
  EXPECT_TRUE(released_first);
  EXPECT_FALSE(ended_first);
  EXPECT_EQ(released.get(), "interrupted");
  EXPECT_EQ(runtime.block_on([ended] { return ended->load(); }), true);
}

TEST(SimulatorRuntime, BlockingWaitFromAWorkerIsRefused) {
  AsyncRuntime runtime(1);
  auto nested = runtime.spawn([&] { return runtime.block_on([] { return 1; }); });
  const auto joined = nested.join();
  ASSERT_FALSE(joined);
  EXPECT_EQ(joined.error(),
            "task failed: a blocking wait on the simulator runtime was entered from one of its workers");
}

TEST(SimulatorRuntime, SpawnedTaskReportsCompletionWithoutWaitingAndJoinsItsResultOrFailure) {
  // The latch outlives the runtime, whose workers are joined first.
  std::latch release(1);
  AsyncRuntime runtime(1);
  auto held = runtime.spawn([&] {
    release.wait();
    return 7;
  });
  EXPECT_FALSE(held.is_finished());
  release.count_down();
  EXPECT_EQ(held.join(), 7);

  auto failing = runtime.spawn([]() -> int { throw std::runtime_error("no rows"); });
  EXPECT_EQ(failing.join(), std::unexpected(std::string("task failed: no rows")));
}

TEST(SimulatorRuntime, DroppedHandleLetsTheTaskRunToItsEnd) {
  // The worker may still be inside `count_down` when the wait returns: the latch
  // must outlive the runtime, whose workers are joined first.
  std::latch done(1);
  AsyncRuntime runtime(1);
  {
    auto dropped = runtime.spawn([&] { done.count_down(); });
  }
  done.wait();
}

// A fork copies the runtime but not its workers: a child (and its own child) runs its
// work on workers of its own, and a task the parent was running or had queued is
// never waited for there. Waiting used to hang the child for ever.
TEST(SimulatorRuntime, AForkedChildRunsOnWorkersOfItsOwnAndNeverWaitsForTheParentsTasks) {
  std::latch started(1), release(1);
  AsyncRuntime runtime(1);
  auto done = runtime.spawn([] { return 9; });
  while (!done.is_finished()) std::this_thread::yield();
  auto running = runtime.spawn([&] {
    started.count_down();
    release.wait();
    return 7;
  });
  auto queued = runtime.spawn([] { return 8; });
  started.wait();
  const auto report = [&] {
    // Whose process a block_on ran in, and what each of the parent's tasks gives.
    const auto own = [&] { return runtime.block_on([] { return ::getpid(); }) == ::getpid() ? "own" : "other"; };
    const auto joined = [](auto& handle) {
      const auto result = handle.join();
      return result ? std::to_string(*result) : result.error();
    };
    return fmt::format("{} workers; running: {}, {}; queued: {}, {}; done: {}", own(), running.left_by_fork(),
                       joined(running), queued.left_by_fork(), joined(queued), joined(done));
  };
  const std::string left = "task failed: the task was left unfinished in the process this one was forked from";
  const std::string child = kvq::test::run_in_forked_child([&] {
    const std::string grandchild = kvq::test::run_in_forked_child(report);
    return report() + "\n" + grandchild;
  });
  release.count_down();
  EXPECT_EQ(child, fmt::format("own workers; running: true, {0}; queued: true, {0}; done: 9\n"
                               "own workers; running: true, {0}; queued: true, {0}; done: 9",
                               left));
  EXPECT_EQ(running.join(), 7);
  EXPECT_EQ(queued.join(), 8);
  EXPECT_EQ(runtime.block_on([] { return ::getpid(); }) == ::getpid(), true);
}

TEST(SimulatorRuntime, FailedCreationIsKeptAndNeverRetried) {
  RuntimeCell cell;
  int attempts = 0;
  const RuntimeCell::Init failing = [&]() -> std::shared_ptr<AsyncRuntime> {
    ++attempts;
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  const RuntimeCell::Init working = [&] {
    ++attempts;
    return std::make_shared<AsyncRuntime>(1);
  };
  for (const auto* init : {&failing, &working, &failing}) {
    const auto runtime = cell.get(*init);
    ASSERT_FALSE(runtime);
    EXPECT_EQ(runtime.error().to_string(), kRuntimeInitFailure);
  }
  EXPECT_EQ(attempts, 1);
}

TEST(SimulatorRuntime, ProcessRuntimeIsCreatedOnceAndShared) {
  const auto first = simulator_runtime();
  const auto second = simulator_runtime();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(first->block_on([] { return 2 + 2; }), 4);
}

}  // namespace
}  // namespace kvq::market_data
