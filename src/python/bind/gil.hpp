#pragma once
// The interpreter lock: released around long native work that touches no Python
// object, and taken by threads that call into Python.
#include "ref.hpp"

namespace kvq::py {

// Whether this thread holds the interpreter lock. PyGILState_Check cannot tell once a
// subinterpreter has been created (it then answers yes everywhere); a thread's
// current state is set exactly while it holds the lock.
inline bool holds_interpreter_lock() noexcept {
#if PY_VERSION_HEX >= 0x030D0000
  return PyThreadState_GetUnchecked() != nullptr;
#else
  return _PyThreadState_UncheckedGet() != nullptr;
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
