#pragma once
#include "bind/ref.hpp"

namespace kvq::test_hooks {

// Adds the functions that lend engine values to Python for one call, as the engine
// will: lend_simulation_time(callback, start_block, stop_block=None, blocks=None)
// and lend_parameters(register, describe, agents=None).
void add_lending_hooks(PyObject* module, const char* name);

}  // namespace kvq::test_hooks
