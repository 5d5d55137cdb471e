#include "interrupt.hpp"

#include <memory>
#include <optional>
#include <utility>

#include "gil.hpp"
#include "kvq/base/interrupt.hpp"

namespace kvq::py {

namespace {

// The exception kept on this thread: a callback's interrupt belongs to the run that
// called it, on its thread, and a real Ctrl-C to the main thread, where Python runs its
// handlers. Made when one is kept and freed when it is taken, both under the
// interpreter lock; never destroyed with the thread, whose end may come without it.
thread_local std::optional<PyErr>* kept_here = nullptr;

bool kept() { return kept_here != nullptr; }

bool interrupt_pending_with_lock() {
  if (kept()) return true;
  if (PyErr_CheckSignals() == 0) return false;
  keep_interrupt(PyErr::fetch());
  return true;
}

// Runs often (once a processed block): a thread that already holds the lock, as a
// run does, asks without taking it again, which also keeps a subinterpreter's
// thread on its own state.
bool interrupt_pending() {
  if (holds_interpreter_lock()) return interrupt_pending_with_lock();
  const HeldGil gil;
  return interrupt_pending_with_lock();
}

}  // namespace

void install_interrupt_check() { kvq::install_interrupt_check(&interrupt_pending); }

bool is_interrupt(const PyErr& error) {
  return error.matches(PyExc_KeyboardInterrupt) || error.matches(PyExc_SystemExit);
}

void keep_interrupt(PyErr error) {
  if (kept_here == nullptr) kept_here = new std::optional<PyErr>();
  *kept_here = std::move(error);
}

std::optional<PyErr> take_interrupt() {
  if (kept_here == nullptr) return std::nullopt;
  const std::unique_ptr<std::optional<PyErr>> taken(std::exchange(kept_here, nullptr));
  return std::move(*taken);
}

void restore_interrupt() {
  if (std::optional<PyErr> error = take_interrupt()) {
    std::move(*error).restore();
    return;
  }
  PyErr_SetNone(PyExc_KeyboardInterrupt);
}

}  // namespace kvq::py
