/*
 * Runs the calls into a user's object that lend engine values to Python, along with the plain
 * `id()` call. A lending call wraps the lent values as Python objects, calls the method, copies
 * what it needs out of the result, and ends the loan before it looks at success or failure.
 * `call_describe` and `call_observe` then turn a binding error into the engine's report, while
 * `call_register` and `read_id_text` leave that to their caller.
 */
#include "protocols/py_call_shims.hpp"

#include <memory>

#include "bind/convert.hpp"
#include "kvq/revertible/owned_ref.hpp"
#include "protocols/py_call_results.hpp"
#include "shared_state/shared_state_handles.hpp"
#include "values/parameters.hpp"
#include "values/simulation_clock.hpp"

namespace kvq::python {

sim::ErrorReport engine_report(const py::BindingLayerError& error) { return sim::ErrorReport::msg(error.display()); }

py::BindingLayerError build_error(std::string text) {
  return py::BindingLayerError::chain(py::BindingErrorKind::SimulatorBuild, ErrorChain(std::move(text)));
}

Bound<std::string> read_id_text(PyObject* object, MethodName& name) {
  auto result = call_method(object, name);
  if (!result) return std::unexpected(std::move(result.error()));
  return read_result([&] { return std::string(py::as_str(result->get())); });
}

Bound<void> call_register(PyObject* object, lang::Parameters& parameters) {
  auto [guard, lent] = revertible::lend_mut(parameters);
  py::Ref handed = wrap_parameters(lent);
  auto result = call_method(object, method::register_, {handed.get()});
  guard.release();
  if (!result) return std::unexpected(std::move(result.error()));
  return {};
}

// The sealed view uses shared_ptr's aliasing constructor with an empty owner: it points at
// `parameters` but neither counts nor deletes it. The view is a local, so Python must not reach it
// once this call returns, which is why the loan ends here.
sim::Result<fields::ObservableDescription> call_describe(PyObject* object, const lang::Parameters& parameters) {
  // The engine describes before it seals: Python gets a sealed view on the same
  // parameters, owning nothing.
  const lang::SealedParameters sealed(
      std::shared_ptr<const lang::Parameters>(std::shared_ptr<const void>(), &parameters), parameters.signature());
  auto [guard, lent] = revertible::lend(sealed);
  py::Ref handed = wrap_sealed_parameters(lent);
  // A lambda, so that its early returns still pass through the release below.
  auto texts = [&]() -> Bound<ObservableDescriptionTexts> {
    auto result = call_method(object, method::describe, {handed.get()});
    if (!result) return std::unexpected(std::move(result.error()));
    return read_result([&] { return read_description(result->get()); });
  }();
  guard.release();
  if (!texts) return std::unexpected(engine_report(texts.error()));
  // The texts are copies by now, so resolving them needs neither the Python result nor the loan.
  auto description = resolve_description(*texts, parameters.registry());
  if (!description) return std::unexpected(sim::ErrorReport::foreign(description.error()));
  return std::move(*description);
}

sim::Result<fields::ObservedValues> call_observe(PyObject* object, const sim::ObservationSelection& selection,
                                                 const sim::ClockReading& clock, const sim::SharedStateRef& state) {
  // None asks for every metric, while a selection holding no fields becomes an empty list.
  py::Ref names = selection.is_all() ? py::none() : metric_name_list(selection.fields());
  auto [time_guard, time] = revertible::lend(clock.time());
  SharedStateLoan loan = lend_ref_shared_state(state);
  py::Ref clock_object = wrap_clock(time, clock.block());
  auto values = [&]() -> Bound<fields::ObservedValues> {
    auto result = call_method(object, method::observe, {names.get(), clock_object.get(), loan.handle.get()});
    if (!result) return std::unexpected(std::move(result.error()));
    return read_result([&] { return read_observed_values(result->get()); });
  }();
  // Loans end in the reverse of the order they were made.
  loan.release();
  time_guard.release();
  if (!values) return std::unexpected(engine_report(values.error()));
  return std::move(*values);
}

}  // namespace kvq::python
