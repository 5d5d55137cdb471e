#pragma once
// An object of which each process has its own. A forked child gets a copy of its
// parent's memory but none of its other threads, so a lock one of them held at the
// fork stays held there for good, and counts of their work never come down. The
// object is made at its first use in a process, and afresh at the first use in a
// forked child; the parent's copy is left as it is (never destroyed: a thread of the
// process it was made in may still use it).
#include <atomic>
#include <cstdint>

#include "kvq/market_data/transport/fork_generation.hpp"

namespace kvq::market_data {

template <typename T>
class PerProcess {
 public:
  // This process's object, made (default-constructed) at its first use here.
  T& get() {
    const std::uint64_t generation = fork_generation();
    Held* seen = current_.load(std::memory_order_acquire);
    while (seen == nullptr || seen->generation != generation) {
      auto* fresh = new Held{generation};
      if (current_.compare_exchange_strong(seen, fresh, std::memory_order_acq_rel)) return fresh->value;
      delete fresh;
    }
    return seen->value;
  }

 private:
  struct Held {
    std::uint64_t generation;
    T value{};
  };
  std::atomic<Held*> current_{nullptr};
};

}  // namespace kvq::market_data
