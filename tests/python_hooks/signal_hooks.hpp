#pragma once
#include "bind/ref.hpp"

namespace kvq::test_hooks {

// Adds the hooks that mark a SIGINT pending, as a signal arriving while native code
// runs does, right after a chosen call of a user's method has returned:
// signal_after(function, site, clock_position) is a method (it binds like a function
// defined in the class) that calls `function` with its arguments, then marks the
// signal pending when it is the armed call of `site`; arm_signal(site, nth, block)
// arms the nth call of `site` whose argument at `clock_position` is a clock reading
// `block` (once; block None disarms).
void add_signal_hooks(PyObject* module, const char* name);

}  // namespace kvq::test_hooks
