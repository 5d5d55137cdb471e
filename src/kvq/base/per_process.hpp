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

}  // namespace kvq
