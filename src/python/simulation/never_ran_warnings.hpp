#pragma once
// When a run ends (`run()`, `run_with_gil()`, `run_to_dict()`, the end of an iteration,
// or a step's error that stops it), one RunWarning per action that failed at every one
// of its firings so far, each told once per simulator.
#include "bind/py_error.hpp"
#include "kvq/engine/run/simulator.hpp"

namespace kvq::python {

// Warns of the actions not told before; throws ErrorAlreadySet when a filter turned a
// warning into an exception (`-W error`), that exception pending and the rest untold.
void warn_of_actions_never_run(engine::Simulator& simulator);

// Warns the same, then raises `failure`, the error that stopped the run: it stays the
// call's outcome, an exception a filter raised in place of a warning its context.
[[noreturn]] void raise_after_warning(engine::Simulator& simulator, py::PyErr failure);

}  // namespace kvq::python
