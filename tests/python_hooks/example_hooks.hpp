#pragma once
#include "bind/ref.hpp"

namespace kvq::test_hooks {

// Adds example_simulator_json(document, cache_dir): a simulator built from a YAML
// document offline, its market data served by the recorded cache, as the saved JSON
// that Simulator.from_json reads; and lend_metrics(callback, names, series), which
// lends observation outputs to `callback` for one call, as the engine does with a
// Python generator; make_single_step(block, unix_nanos, names, values), a
// SingleStepObservables with chosen contents.
void add_example_hooks(PyObject* module, const char* name);

}  // namespace kvq::test_hooks
