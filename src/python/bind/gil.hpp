#pragma once
// The interpreter lock: released around long native work that touches no Python
// object, and taken by threads that call into Python.
#include "ref.hpp"

namespace kvq::py {

// Whether this thread holds the interpreter lock: whether the current thread state is
// its own. PyGILState_Check cannot tell once a subinterpreter has been created (it then
// answers yes everywhere). From 3.12 on the current state is kept per thread, and set
// exactly while the thread holds the lock. On 3.11 it is the process's: the state of
// whichever thread holds the lock, so it is this thread's only when that state was
// made for this thread. A thread with no state of its own (a native worker that never
// called into Python) holds nothing, and asks no further: the current state may be
// freed by its thread at any moment. One that has a state of its own may hold the lock
// in another interpreter's state, which the lookup of its own state does not give.
inline bool holds_interpreter_lock() noexcept {
#if PY_VERSION_HEX >= 0x030D0000
  return PyThreadState_GetUnchecked() != nullptr;
#elif PY_VERSION_HEX >= 0x030C0000
  return _PyThreadState_UncheckedGet() != nullptr;
#else
  PyThreadState* const current = _PyThreadState_UncheckedGet();
  if (current == nullptr) return false;
  PyThreadState* const own = PyGILState_GetThisThreadState();
  if (own == nullptr) return false;
  return current == own || current->thread_id == PyThread_get_thread_ident();
#endif
}

class ReleasedGil {
 public:
  ReleasedGil() noexcept : state_(PyEval_SaveThread()) {}
  ReleasedGil(const ReleasedGil&) = delete;
  ReleasedGil& operator=(const ReleasedGil&) = delete;
  ~ReleasedGil() { PyEval_RestoreThread(state_); }

 private:
  PyThreadState* state_;
};

class HeldGil {
 public:
  HeldGil() noexcept : state_(PyGILState_Ensure()) {}
  HeldGil(const HeldGil&) = delete;
  HeldGil& operator=(const HeldGil&) = delete;
  ~HeldGil() { PyGILState_Release(state_); }

 private:
  PyGILState_STATE state_;
};

}  // namespace kvq::py
