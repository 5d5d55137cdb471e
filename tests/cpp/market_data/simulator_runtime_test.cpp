// The simulator runtime: work handed to it runs on its workers while the caller
// waits; an interrupted wait cancels its task; spawned tasks report whether they
// finished and how; a failed creation is kept and reported to every later caller
// without a second attempt.
#include "kvq/market_data/engine_access/simulator_runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "kvq/base/interrupt.hpp"
#include "kvq/base/panic.hpp"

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
  // The interrupt is reported once the cancelled task has ended.
  std::atomic<bool> saw{false};
  EXPECT_THROW(runtime.block_on([&] { return until_cancelled(saw); }), Interrupted);
  EXPECT_TRUE(saw);
  saw = false;
  auto held = runtime.spawn([&] { return until_cancelled(saw); });
  EXPECT_THROW((void)held.join(), Interrupted);
  EXPECT_TRUE(saw);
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
