#pragma once
#include "bind/ref.hpp"

namespace kvq::test_hooks {

// Adds the hooks that run the binding layer's lock-sensitive code on a native thread
// that never held the interpreter lock, as the market-data runtime's workers do, while
// the calling thread lets go of the lock so that the process's Python threads run:
// log_on_native_thread(lines, length) logs `lines` info lines of `length` characters
// through this module's log with the extension's wait hook (activate_hook_log first);
// check_interrupt_on_native_thread(times) asks the extension's interrupt check `times`
// times and returns how often it said an interrupt was pending;
// release_on_native_thread(object, holders) drops that many holders of `object` there,
// then takes the lock, which releases what they queued.
void add_native_thread_hooks(PyObject* module, const char* name);

}  // namespace kvq::test_hooks
