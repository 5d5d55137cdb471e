#pragma once
#include "bind/ref.hpp"

namespace kvq::test_hooks {

// Adds wallet_state(state): the wallet that a pickled state holds, pickled again
// (ValueError with the reader's text when the state does not read).
void add_pickled_hooks(PyObject* module, const char* name);

}  // namespace kvq::test_hooks
