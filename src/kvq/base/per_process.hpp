#pragma once
// One object per process. A fork copies the memory but only the thread that called it:
// a lock another thread of the parent held at that moment stays held for ever in the
// child, and what such a thread had half changed stays half changed. `PerProcess<T>`
// makes its `T` at the first use in each process, a forked child included, so a child
// never waits for, changes or destroys its parent's (destroying it could wait for
// threads that do not exist there); the parent's is left as the fork left it.
#include <atomic>
#include <cstdint>
#include <memory>

#include "kvq/base/fork_generation.hpp"

namespace kvq {

template <class T>
class PerProcess {
 public:
  constexpr PerProcess() noexcept = default;
  // Takes over `other`'s object, which makes a new one at its next use.
  PerProcess(PerProcess&& other) noexcept : current_(other.current_.exchange(nullptr, std::memory_order_acq_rel)) {}
  PerProcess(const PerProcess&) = delete;
  PerProcess& operator=(const PerProcess&) = delete;
  PerProcess& operator=(PerProcess&&) = delete;
  ~PerProcess() {
    const Made* made = current_.load(std::memory_order_acquire);
    if (made != nullptr && made->generation == fork_generation()) delete made;
  }

  // This process's object, made (value-initialised) by the first thread here to ask;
  // what making it throws, if anything.
  T& get() {
    const std::uint64_t generation = fork_generation();
    Made* current = current_.load(std::memory_order_acquire);
    while (current == nullptr || current->generation != generation) {
      // Of threads racing here, the first to install its object wins; the others drop
      // theirs, which nobody has seen.
      auto fresh = std::make_unique<Made>(generation);
      if (current_.compare_exchange_strong(current, fresh.get(), std::memory_order_acq_rel))
        return fresh.release()->value;
    }
    return current->value;
  }

 private:
  struct Made {
    explicit Made(std::uint64_t made_in) : generation(made_in) {}
    const std::uint64_t generation;  // of the process it belongs to
    T value{};
  };
  std::atomic<Made*> current_{nullptr};  // owned while it is this process's
};

// A `PerProcess<T>` an object of the process holds for the process's whole life, at
// namespace scope: made by constant initialisation, before any code runs (no order of
// initialisation, no first use a fork can catch half done), and never destroyed, so a
// thread still running while the process exits (a look-up thread, one dropping a
// reference) never reads one destroyed. The one spelling of such an object:
//   constinit LifelongPerProcess<Cache> cache_of_process;
template <class T>
class LifelongPerProcess {
 public:
  constexpr LifelongPerProcess() noexcept = default;
  LifelongPerProcess(const LifelongPerProcess&) = delete;
  LifelongPerProcess& operator=(const LifelongPerProcess&) = delete;

  T& get() { return held_.per_process.get(); }

 private:
  // A union member is destroyed only when its union says so: this one never does.
  union Held {
    constexpr Held() noexcept : per_process() {}
    constexpr ~Held() {}
    PerProcess<T> per_process;
  };
  Held held_;
};

}  // namespace kvq
