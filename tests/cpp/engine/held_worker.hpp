#pragma once
// A runtime whose one worker a test holds, so that a task spawned on it is running, in
// the sense that its owner cannot have it, until the test lets the worker go.
#include <latch>
#include <memory>

#include "kvq/market_data/engine_access/simulator_runtime.hpp"

namespace kvq::engine::testing {

struct HeldWorker {
  HeldWorker() : blocker(runtime.spawn([this] { gate.wait(); })) {}
  ~HeldWorker() { release(); }
  HeldWorker(const HeldWorker&) = delete;
  HeldWorker& operator=(const HeldWorker&) = delete;
  void release() {
    if (!gate.try_wait()) gate.count_down();
  }

  std::latch gate{1};
  market_data::StateRuntime runtime{std::make_shared<market_data::AsyncRuntime>(1)};
  market_data::JoinHandle<void> blocker;
};

}  // namespace kvq::engine::testing
