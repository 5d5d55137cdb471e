/*
 * Shows simulation results to Python in two classes: one step with its block, time and
 * observables, and the metric history, searched by MetricName. The wrap functions move a C++
 * result into a Python object, and values are converted only when they are read. Both classes send
 * their numbers through to_py_decimal, so a NaN reaches Python as None from either.
 */
#include "values/observation_outputs.hpp"

#include <fmt/format.h>

#include "bind/class_cell.hpp"
#include "bind/declare.hpp"
#include "values/metric_name.hpp"
#include "values/utc_datetime.hpp"

namespace kvq::python {

constinit py::ClassDecl<SingleStepObservablesValue> single_step_observables_class{
    {.name = "SingleStepObservables", .module = "kvq_sdk", .doc = "mirror of [`simulator::SingleStepObservables`]"}};

constinit py::ClassDecl<MetricsValue> metrics_class{
    {.name = "Metrics", .module = "kvq_sdk", .doc = "mirror of [`simulator::ObserverOutputs`]"}};

py::Ref wrap_single_step(SingleStepObservablesValue step) {
  return py::wrap(single_step_observables_class, std::move(step));
}

py::Ref wrap_metrics(revertible::OwnedRef<engine::ObserverOutputs> outputs) {
  return py::wrap(metrics_class, MetricsValue{std::move(outputs)});
}

namespace {

// decimal.Decimal, looked up once: a step's observables convert every value they hold, and
// importing the module for each took a back-test that reads them at every step a fifth of
// its time.
PyObject* decimal_class() {
  static py::ClassCell cell;
  PyObject* type = cell.get_or_create([]() -> PyObject* {
    py::Ref module = py::Ref::steal(PyImport_ImportModule("decimal"));
    // A failed import or lookup gives null with the Python error already set; the check below
    // turns that into the C++ exception.
    return module ? PyObject_GetAttrString(module.get(), "Decimal") : nullptr;
  });
  if (type == nullptr) throw py::ErrorAlreadySet{};
  return type;
}

}  // namespace

py::Ref to_py_decimal(const decimal::Decimal& value) {
  if (value.is_nan()) return py::none();
  // Goes through text and not through a double, so 0.1 arrives as exactly Decimal("0.1").
  return py::check(PyObject_CallOneArg(decimal_class(), py::to_py(value.to_string()).get()));
}

namespace {

using StepValue = SingleStepObservablesValue;

std::uint64_t block(const StepValue& step) { return step.block; }

py::Ref time(const StepValue& step) { return to_py_datetime(step.time); }

// Builds a new dict at each read, so changes made to it in Python don't reach the step, and code
// that reads several values does better to keep the dict.
py::Ref observables(const StepValue& step) {
  py::Ref dict = py::check(PyDict_New());
  for (const auto& [name, value] : step.observables) {
    py::Ref item = to_py_decimal(value);
    // PyDict_SetItem takes its own references to key and value, so the temporary key and `item`
    // can release theirs.
    py::check_status(PyDict_SetItem(dict.get(), py::to_py(name).get(), item.get()));
  }
  return dict;
}

// SingleStepObservables(block=12, time=2015-07-30T15:28:37Z, observables={'n': 1.5})
PyObject* step_repr(PyObject* self) {
  return py::guarded_object([&] {
    auto step = py::instance_of(single_step_observables_class, self)->borrow();
    std::string text = fmt::format("SingleStepObservables(block={}, time={}, observables={{", step->block,
                                   sim::to_rfc3339(step->time));
    // Empty for the first entry and a comma afterwards, so an empty map prints as {} and no comma
    // trails.
    const char* separator = "";
    for (const auto& [name, value] : step->observables) {
      // Prints a NaN as None, in line with what the observables property returns.
      text += fmt::format("{}'{}': {}", separator, name, value.is_nan() ? "None" : value.to_string());
      separator = ", ";
    }
    text += "})";
    return py::to_py(text);
  });
}

// The latest value recorded for `name`; None when there is none or it is absent.
py::Ref get(const MetricsValue& metrics, PyObject* name) {
  // The argument must be a MetricName object; a plain string is not looked up.
  const auto* metric = py::convert_argument("name", [&] { return py::instance_of(metric_name_class, name); });
  // Kept in a local until the return, because `series` points into the outputs being read.
  auto outputs = metrics.inner.read();
  const auto* series = outputs->history.find(metric->value.field);
  // The null test must come first. The empty test protects back(), which is undefined on an empty
  // series.
  if (series == nullptr || series->empty()) return py::none();
  return to_py_decimal(series->back().value);
}

auto single_step_observables_block = py::block<single_step_observables_class>(
    py::property<"block", &block>(), py::property<"time", &time>(), py::property<"observables", &observables>(),
    py::type_slot(Py_tp_repr, &step_repr));

auto metrics_block = py::block<metrics_class>(py::method<"get", &get, "name">());

}  // namespace
}  // namespace kvq::python
