#pragma once
// What this thread may do with the interpreter lock: whether it holds it, and whether
// asking for it would end the thread. Read by everything that takes, lets go of or acts
// under the lock, including the handles' reference counting, so it includes nothing of
// the binding layer.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <unistd.h>

namespace kvq::py {

// Whether this thread holds the interpreter lock: whether the current thread state is
// its own. PyGILState_Check cannot tell once a subinterpreter has been created (it then
// answers yes everywhere). From 3.12 on the current state is kept per thread, and set
// exactly while the thread holds the lock, in whichever interpreter. On 3.11 it is the
// process's: the state of whichever thread holds the lock, which that thread may clear
// and free at any moment, so nothing of it is read; the answer compares the pointers the
// runtime keeps, and the current state is this thread's when it is the state the runtime
// keeps for this thread (its first one, in whichever interpreter it was made). A thread
// with no state of its own (a native worker that never called into Python) holds nothing.
inline bool holds_interpreter_lock() noexcept {
#if PY_VERSION_HEX >= 0x030D0000
  return PyThreadState_GetUnchecked() != nullptr;
#elif PY_VERSION_HEX >= 0x030C0000
  return _PyThreadState_UncheckedGet() != nullptr;
#else
  PyThreadState* const current = _PyThreadState_UncheckedGet();
  return current != nullptr && current == PyGILState_GetThisThreadState();
#endif
}

// Whether the interpreter has begun to end: from then on it ends every thread but the
// finalising one that asks for the lock (3.11 to 3.13 call pthread_exit there, which
// unwinds the thread's stack, library frames included).
inline bool interpreter_is_ending() noexcept {
#if PY_VERSION_HEX >= 0x030D0000
  return Py_IsFinalizing() != 0;
#else
  return _Py_IsFinalizing() != 0;
#endif
}

namespace detail {
// Whether this thread is the one that ends the interpreter, as far as it has shown.
inline thread_local bool t_finalising = false;
}  // namespace detail

// For a thread that holds the lock and is about to let go of it. Once the interpreter
// has begun to end, the thread that holds its lock is the one ending it (every other is
// ended as it takes the lock): it is noted, so that it takes the lock back as it is.
inline void note_if_ending_the_interpreter() noexcept {
  if (interpreter_is_ending()) [[unlikely]]
    detail::t_finalising = true;
}

// For a thread that holds no lock and is about to ask for it: when the interpreter is
// ending, the thread waits here for the process to end, as later interpreters keep such
// a thread, rather than be ended with library frames on its stack; the thread ending the
// interpreter goes on, since the end waits for it. The check cannot close the window in
// which finalisation begins while the thread asks, so every frame of the library still
// lets the runtime's unwind pass (see HeldGil).
inline void wait_for_the_end_if_the_interpreter_is_ending() noexcept {
  if (!interpreter_is_ending() || detail::t_finalising) return;
  for (;;) ::pause();
}

}  // namespace kvq::py
