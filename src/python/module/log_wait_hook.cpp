#include "module/log_wait_hook.hpp"

#include "bind/gil.hpp"
#include "kvq/log/wait_hook.hpp"

namespace kvq::python {
namespace {

// An ending interpreter's finalising thread is the only one left to run Python, so it
// keeps the lock: no reader of this process's pipe could take it.
void* release_if_held() {
  return py::holds_interpreter_lock() && !py::interpreter_is_ending() ? PyEval_SaveThread() : nullptr;
}

// A thread that let go before the interpreter began to end is ended by it as it asks
// again: it waits for the process's end instead, or, should the end begin while it
// asks, leaves by the runtime's unwind from here.
void take_back(void* released) {
  if (released == nullptr) return;
  py::wait_for_the_end_if_the_interpreter_is_ending();
  PyEval_RestoreThread(static_cast<PyThreadState*>(released));
}

// The thread ending the interpreter has ended every other, the output's reader among
// them when it was a thread of this process (a notebook kernel's): it never waits for
// ever on the log.
bool ends_the_interpreter() { return py::interpreter_is_ending() && py::holds_interpreter_lock(); }

constexpr log::WaitHook kInterpreterLockHook{
    .step_aside = &release_if_held, .step_back = &take_back, .waits_bounded = &ends_the_interpreter};

}  // namespace

void release_interpreter_lock_while_the_log_waits() noexcept { log::set_wait_hook(&kInterpreterLockHook); }

}  // namespace kvq::python
