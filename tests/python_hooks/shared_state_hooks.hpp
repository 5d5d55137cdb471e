#pragma once
#include "bind/ref.hpp"

namespace kvq::test_hooks {

// Adds lend_shared_state(kind, callback, processes=None, mandatory=None, revert=None):
// lends a small engine state as the handle of `kind` ("ref", "revertible", "mut",
// "builder") with a clock at block 10, calls callback(clock, handle), and returns
// (its result, the wallets afterwards as {address: {token: amount text}}).
void add_shared_state_hooks(PyObject* module, const char* name);

}  // namespace kvq::test_hooks
