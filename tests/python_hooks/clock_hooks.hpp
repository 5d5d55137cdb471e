#pragma once
#include "bind/ref.hpp"

namespace kvq::test_hooks {

// Adds lend_simulation_time(callback, start_block, stop_block=None, blocks=None) to the module.
void add_clock_hooks(PyObject* module, const char* name);

}  // namespace kvq::test_hooks
