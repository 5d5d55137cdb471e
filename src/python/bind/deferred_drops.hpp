#pragma once
// References dropped where the interpreter's end could not pass: inside the engine's
// destructors and containers, which are noexcept. Counting one down may free the object
// and run its finaliser, whose Python code the interpreter may end the thread in, by
// unwinding it; through a noexcept frame that unwind aborts the process. So such a
// reference is kept here and counted down a moment later, in a frame the unwind passes.
// One a thread left under the lock is that thread's to count down: when the instance
// being freed is gone (`dealloc_instance`), at the end of the call from Python
// (`guarded`), or where the engine next takes the lock (`PythonLock`). One left by a
// thread without the lock waits for the next `PythonLock` on any thread.
#include <atomic>
#include <cstddef>

#include "thread_lock_state.hpp"

namespace kvq::py {

namespace detail {
// How many references threads left under the lock: the one load a call pays when none.
extern std::atomic<std::size_t> g_left_under_the_lock;
}  // namespace detail

// Takes over `object`'s reference, to be counted down later as said above.
void drop_later(PyObject* object);

// Under the lock: counts down every reference this thread left under it. The finalisers
// they run may end the thread (not noexcept).
void drop_left_here();

// Under the lock: as `drop_left_here`, and every reference a thread without the lock left.
void drop_deferred();

// As `drop_left_here`, paying one relaxed load when no thread left any.
inline void drop_left_here_if_any() {
  if (detail::g_left_under_the_lock.load(std::memory_order_relaxed) != 0) [[unlikely]]
    drop_left_here();
}

}  // namespace kvq::py
