/*
 * Issues Python warnings for the actions a simulator reports as never run, alone or ahead of the
 * error that stopped the run, which stays the exception the caller sees.
 */
#include "simulation/never_ran_warnings.hpp"

#include "bind/run_warning.hpp"
#include "kvq/engine/state/action_failures.hpp"

namespace kvq::python {

void warn_of_actions_never_run(engine::Simulator& simulator) {
  for (const engine::ActionNeverRan& action : simulator.shared_state.action_failures.take_never_ran())
    py::warn_run(engine::never_ran_text(action));
}

void raise_after_warning(engine::Simulator& simulator, py::PyErr failure) {
  try {
    warn_of_actions_never_run(simulator);
  } catch (const py::ErrorAlreadySet&) {
    // Takes the warning's exception out first, so that it can be attached to the run's own below.
    py::PyErr raised = py::PyErr::fetch();
    py::Ref exception = std::move(failure).value();
    if (!exception) throw;  // the run's error class could not be made: that error is pending
    py::Ref context = std::move(raised).value();
    // PyException_SetContext steals the reference it is given, hence release().
    if (context) PyException_SetContext(exception.get(), context.release());
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.get())), exception.get());
    throw py::ErrorAlreadySet{};
  }
  py::raise(std::move(failure));
}

}  // namespace kvq::python
