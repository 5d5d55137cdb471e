#pragma once
// Ctrl-C, and SystemExit, while native code runs. The check installed for the core
// takes the interpreter lock and runs Python's signal handlers; what a handler
// raises (KeyboardInterrupt for Ctrl-C) is kept, and so is a KeyboardInterrupt or
// SystemExit that a user's method raised inside a callback. The core stops at its
// next check, and the kept exception reaches the caller as it was raised, in place
// of the error the core reports. What is kept belongs to the thread that kept it (the
// run of that thread raises it; a Ctrl-C is the main thread's) and is touched only under
// the interpreter lock.
#include <optional>

#include "py_error.hpp"

namespace kvq::py {

// Installs the check for the core (once, at module creation).
void install_interrupt_check();

// True for KeyboardInterrupt, SystemExit and their subclasses.
bool is_interrupt(const PyErr& error);

// Keeps `error` on this thread, to be raised in place of the core's error; a later one
// replaces it.
void keep_interrupt(PyErr error);

// The exception kept on this thread, taken out; none when nothing is kept.
std::optional<PyErr> take_interrupt();

// Sets the kept exception as the pending one (KeyboardInterrupt when none is kept).
void restore_interrupt();

}  // namespace kvq::py
