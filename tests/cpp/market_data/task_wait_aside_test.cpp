// A thread that waits for a task steps aside through the log's wait hook unless the task
// has already ended: the task may itself be held up by what the waiting thread holds (in
// Python, a worker's log line waiting for a pipe's reader that needs the interpreter
// lock), and it ends once that thread has stepped aside.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "kvq/log/wait_hook.hpp"
#include "kvq/market_data/engine_access/simulator_runtime.hpp"

namespace kvq::market_data {
namespace {

std::atomic<int> asides{0}, backs{0}, asides_elsewhere{0};
std::thread::id waiting_thread;

void* record_aside() noexcept {
  if (std::this_thread::get_id() != waiting_thread) asides_elsewhere.fetch_add(1);
  asides.fetch_add(1);
  asides.notify_all();
  return nullptr;
}

void record_back(void*) noexcept { backs.fetch_add(1); }

constexpr log::WaitHook kRecordingHook{.step_aside = &record_aside, .step_back = &record_back};

TEST(TaskWaitAside, AWaitThatDoesNotEndAtOnceStepsAsideAndOneThatDoesNeverDoes) {
  waiting_thread = std::this_thread::get_id();
  log::set_wait_hook(&kRecordingHook);
  AsyncRuntime runtime(1);

  // Ends only once its caller has stepped aside (or, were it never to, after 10 s).
  const bool ended_aside = runtime.block_on([] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (asides.load() == 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return asides.load() > 0;
  });
  EXPECT_TRUE(ended_aside);
  EXPECT_EQ(backs.load(), asides.load());
  EXPECT_EQ(asides_elsewhere.load(), 0);

  auto done = runtime.spawn([] { return 7; });
  while (!done.is_finished()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const int before = asides.load();
  EXPECT_EQ(done.wait(), 7);
  EXPECT_EQ(asides.load(), before);
  log::set_wait_hook(nullptr);
}

}  // namespace
}  // namespace kvq::market_data
