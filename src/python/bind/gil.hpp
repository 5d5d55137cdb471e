#pragma once
// The interpreter lock: released around long native work that touches no Python
// object, and taken by threads that call into Python.
//
// From 3.11 to 3.13 the interpreter ends a thread that asks for the lock once it has
// begun to end (a daemon thread when the main thread returns): pthread_exit, whose
// unwind runs through every frame of the thread. These types let it pass: nothing here
// is noexcept on a path that asks for the lock, and a destructor gives back only what
// its thread still holds, so a thread ended while it asked touches no Python object.
#include "ref.hpp"
#include "thread_lock_state.hpp"

namespace kvq::py {

class ReleasedGil {
 public:
  ReleasedGil() noexcept : state_((note_if_ending_the_interpreter(), PyEval_SaveThread())) {}
  ReleasedGil(const ReleasedGil&) = delete;
  ReleasedGil& operator=(const ReleasedGil&) = delete;
  // Ended by the interpreter while it takes the lock back: it leaves by the runtime's
  // unwind, holding nothing. The thread ending the interpreter takes it back.
  ~ReleasedGil() noexcept(false) {
    wait_for_the_end_if_the_interpreter_is_ending();
    PyEval_RestoreThread(state_);
  }

 private:
  PyThreadState* state_;
};

class HeldGil {
 public:
  // Ended by the interpreter while it asks, the thread leaves by the runtime's unwind
  // from here, with no HeldGil to give back.
  HeldGil() {
    if (!holds_interpreter_lock()) wait_for_the_end_if_the_interpreter_is_ending();
    state_ = PyGILState_Ensure();
  }
  HeldGil(const HeldGil&) = delete;
  HeldGil& operator=(const HeldGil&) = delete;
  // A thread that no longer holds the lock (ended by the interpreter inside Python code
  // it called while holding this) has nothing to give back, and may not give it.
  ~HeldGil() {
    if (holds_interpreter_lock()) PyGILState_Release(state_);
  }

 private:
  PyGILState_STATE state_;
};

}  // namespace kvq::py
