#include "kvq/base/fork_generation.hpp"

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kvq {
namespace {

constinit std::atomic<std::uint64_t> forks_counted{0};

// Only an atomic increment in the child: nothing there may wait for a lock a thread of
// the parent held at the fork, nor allocate.
void count_fork_in_child() noexcept { forks_counted.fetch_add(1, std::memory_order_relaxed); }

// Registers the count as the library is loaded. Registering at the first call instead
// would run inside a function-local initialisation, which a fork on another thread
// could catch half done: the child's copy of it would stay in progress for ever, and
// its first call would wait on it.
struct ForkCounter {
  ForkCounter() noexcept {
    if (const int failure = ::pthread_atfork(nullptr, nullptr, count_fork_in_child); failure != 0) {
      // Without the count a forked child would wait on its parent's threads: better
      // to stop at load than to hang later.
      std::fprintf(stderr, "kvq: could not register the fork counter: %s\n", std::strerror(failure));
      std::abort();
    }
  }
};

const ForkCounter fork_counter;

}  // namespace

std::uint64_t fork_generation() noexcept { return forks_counted.load(std::memory_order_relaxed); }

}  // namespace kvq
