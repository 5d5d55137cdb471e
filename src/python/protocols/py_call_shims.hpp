#pragma once
// The calls that a Python protocol and a Python generator make alike: reading
// `id()`, and `register`, `describe` and `observe`, each lending the engine values
// for the one call and withdrawing them when it returns. The caller holds the
// interpreter lock (a PythonLock).
#include <string>

#include "bind/binding_error.hpp"
#include "kvq/fields/observable_description.hpp"
#include "kvq/fields/observed_values.hpp"
#include "kvq/lang/parameters.hpp"
#include "kvq/sim/error_report.hpp"
#include "kvq/sim/observable.hpp"
#include "kvq/sim/shared_state_views.hpp"
#include "kvq/sim/simulation_time.hpp"
#include "protocols/py_call.hpp"

namespace kvq::python {

// A binding error as the engine's report, its text the error's display text.
sim::ErrorReport engine_report(const py::BindingLayerError& error);
// SimulatorBuild carrying `text` (an id that does not parse).
py::BindingLayerError build_error(std::string text);

// `object.id()` as a str: StackBinding when it raises, Binding when it is no str.
Bound<std::string> read_id_text(PyObject* object, MethodName& name);

// `register(Parameters)`, the result ignored.
Bound<void> call_register(PyObject* object, lang::Parameters& parameters);
// `describe(SealedParameters)` over the parameters read-only; the description's
// texts resolved against their registry while they are lent.
sim::Result<fields::ObservableDescription> call_describe(PyObject* object, const lang::Parameters& parameters);
// `observe(None or [MetricName], SimulationClock, RefSharedState)`.
sim::Result<fields::ObservedValues> call_observe(PyObject* object, const sim::ObservationSelection& selection,
                                                 const sim::ClockReading& clock, const sim::SharedStateRef& state);

}  // namespace kvq::python
