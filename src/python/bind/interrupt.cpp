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

bool interrupt_pending() {
  const HeldGil gil;
  if (kept().has_value()) return true;
  if (PyErr_CheckSignals() == 0) return false;
  keep_interrupt(PyErr::fetch());
  return true;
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
