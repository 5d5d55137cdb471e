#include "kvq/base/per_process.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/forked_child.hpp"

namespace kvq {
namespace {

TEST(PerProcess, AForkedChildMakesItsOwnAndLeavesTheParentsAsItWas) {
  PerProcess<std::vector<int>> kept;
  kept.get().push_back(1);
  const std::string child = test::run_in_forked_child([&] {
    std::vector<int>& own = kept.get();
    const std::string fresh = own.empty() ? "fresh" : "the parent's";
    own.push_back(2);
    const std::string grandchild =
        test::run_in_forked_child([&] { return kept.get().empty() ? "fresh" : "the parent's"; });
    return fresh + " " + std::to_string(kept.get().size()) + " " + grandchild;
  });
  EXPECT_EQ(child, "fresh 1 fresh");
  EXPECT_EQ(kept.get(), std::vector<int>{1});
}

TEST(PerProcess, ThreadsOfOneProcessShareOneObject) {
  constexpr int kThreads = 8;
  for (int round = 0; round < 50; ++round) {
    PerProcess<int> shared;
    std::vector<const int*> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back([&, t] { seen[t] = &shared.get(); });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(std::set<const int*>(seen.begin(), seen.end()).size(), 1U) << "round " << round;
  }
}

// The fault this type exists for: a lock held by another thread at the fork is never
// released in the child, which has no such thread.
TEST(PerProcess, AForkedChildNeverWaitsOnALockAThreadOfItsParentHeld) {
  PerProcess<std::mutex> lock;
  std::mutex state;
  std::condition_variable changed;
  bool held = false, release = false;
  std::thread holder([&] {
    const std::lock_guard guard(lock.get());
    std::unique_lock wait(state);
    held = true;
    changed.notify_all();
    changed.wait(wait, [&] { return release; });
  });
  {
    std::unique_lock wait(state);
    changed.wait(wait, [&] { return held; });
  }
  const std::string child = test::run_in_forked_child([&] {
    const std::lock_guard guard(lock.get());
    return std::string("locked");
  });
  {
    const std::lock_guard wait(state);
    release = true;
    changed.notify_all();
  }
  holder.join();
  EXPECT_EQ(child, "locked");
}

struct CountsDestruction {
  static inline int destroyed = 0;
  ~CountsDestruction() { ++destroyed; }
  int value = 0;
};

// Made by constant initialisation: this compiles only if it is.
constinit LifelongPerProcess<std::vector<int>> kept_for_life;

// A holder of the process destroyed at its exit would destroy its object under a thread
// still reading it: the lifelong holder never destroys it, as the plain one does. Kept in
// static storage, so that the leak check still finds the object reachable.
TEST(LifelongPerProcess, ItsObjectOutlivesTheHolderAndAForkedChildMakesItsOwn) {
  using Holder = LifelongPerProcess<CountsDestruction>;
  alignas(Holder) static unsigned char storage[sizeof(Holder)];
  const int before = CountsDestruction::destroyed;
  auto* held = new (storage) Holder;
  held->get().value = 1;
  held->~Holder();
  EXPECT_EQ(CountsDestruction::destroyed, before) << "the lifelong holder destroyed its object";
  {
    PerProcess<CountsDestruction> plain;
    plain.get();
  }
  EXPECT_EQ(CountsDestruction::destroyed, before + 1) << "the plain holder did not destroy its object";

  kept_for_life.get().push_back(1);
  const std::string child = test::run_in_forked_child([] { return std::to_string(kept_for_life.get().size()); });
  EXPECT_EQ(child, "0");
  EXPECT_EQ(kept_for_life.get(), std::vector<int>{1});
}

}  // namespace
}  // namespace kvq
