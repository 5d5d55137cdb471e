#include "interrupt.hpp"

#include <optional>
#include <utility>

#include "gil.hpp"
#include "kvq/base/interrupt.hpp"

namespace kvq::py {

namespace {

// Held only under the interpreter lock; never destroyed, so no exit handler touches
// Python objects after the interpreter is gone.
std::optional<PyErr>& kept() {
  static auto* const slot = new std::optional<PyErr>();
  return *slot;
}

bool interrupt_pending_with_lock() {
  if (kept().has_value()) return true;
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

void keep_interrupt(PyErr error) { kept() = std::move(error); }

std::optional<PyErr> take_interrupt() { return std::exchange(kept(), std::nullopt); }

void restore_interrupt() {
  if (std::optional<PyErr> error = take_interrupt()) {
    std::move(*error).restore();
    return;
  }
  PyErr_SetNone(PyExc_KeyboardInterrupt);
}

}  // namespace kvq::py
