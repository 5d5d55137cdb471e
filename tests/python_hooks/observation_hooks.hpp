#pragma once
#include "bind/ref.hpp"

namespace kvq::test_hooks {

// Adds lend_metrics(callback, names, series), which lends observation outputs to
// `callback` for one call, as the engine does with a Python generator, and
// make_single_step(block, unix_nanos, names, values), a SingleStepObservables with
// chosen contents.
void add_observation_hooks(PyObject* module, const char* name);

}  // namespace kvq::test_hooks
