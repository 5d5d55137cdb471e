#include "kvq/market_data/transport/fork_generation.hpp"

#include <pthread.h>

#include <atomic>

namespace kvq::market_data {
namespace {
std::atomic<std::uint64_t> generation{0};
}  // namespace

std::uint64_t fork_generation() noexcept {
  // Only an atomic increment in the child: nothing there may wait for a lock a thread
  // of the parent held at the fork.
  static const bool counting =
      ::pthread_atfork(nullptr, nullptr, [] { generation.fetch_add(1, std::memory_order_relaxed); }) == 0;
  (void)counting;
  return generation.load(std::memory_order_relaxed);
}

}  // namespace kvq::market_data
