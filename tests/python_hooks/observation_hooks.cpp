// Observation outputs made for the Python suite: a step with chosen contents, and the
// observation history lent for one call.
#include "observation_hooks.hpp"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "bind/declare.hpp"
#include "bind/module_decl.hpp"
#include "kvq/base/panic.hpp"
#include "kvq/fields/simulation_field_codec.hpp"
#include "values/metric_name.hpp"
#include "values/observation_outputs.hpp"

namespace kvq::test_hooks {
namespace {

decimal::Decimal decimal_of(const std::optional<std::string>& text) {
  if (!text) return decimal::Decimal::nan();
  auto parsed = decimal::Decimal::from_str(*text);
  if (!parsed) kvq::panic("not a decimal: " + *text);
  return *parsed;
}

// `names`: MessagePack forms of metric names; `series`: each one's values, oldest
// first (None: absent). Calls callback(metrics, [MetricName, ...]) and returns its
// result; the Metrics object is poisoned afterwards.
py::Ref lend_metrics(PyObject* callback, const std::vector<std::vector<std::uint8_t>>& names,
                     const std::vector<std::vector<std::optional<std::string>>>& series) {
  engine::ObserverOutputs outputs;
  py::Ref metric_names = py::new_list(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    auto field = fields::simulation_field_from_msgpack(std::string(names[i].begin(), names[i].end()));
    if (!field) kvq::panic(field.error().text());
    auto& history = outputs.history[*field];
    std::uint64_t block = 0;
    for (const std::optional<std::string>& text : series.at(i)) {
      history.push_back({block++, decimal_of(text)});
    }
    py::set_list_item(metric_names.get(), i, python::wrap_metric_name(*std::move(field)));
  }
  auto [guard, lent] = revertible::lend(outputs);
  py::Ref metrics = python::wrap_metrics(lent);
  py::Ref result = py::check(PyObject_CallFunctionObjArgs(callback, metrics.get(), metric_names.get(), nullptr));
  guard.release();
  return result;
}

// A SingleStepObservables of `block` at `unix_nanos`, with `values` (None: absent)
// under `names`, in that order.
py::Ref make_single_step(std::uint64_t block, std::int64_t unix_nanos, const std::vector<std::string>& names,
                         const std::vector<std::optional<std::string>>& values) {
  python::SingleStepObservablesValue step{{}, block, sim::UtcTime{sim::UtcDuration{unix_nanos}}};
  for (std::size_t i = 0; i < names.size(); ++i) step.observables.emplace_back(names[i], decimal_of(values.at(i)));
  return python::wrap_single_step(std::move(step));
}

std::array observation_functions{
    py::function<"lend_metrics", &lend_metrics, "callback", "names", "series">(),
    py::function<"make_single_step", &make_single_step, "block", "unix_nanos", "names", "values">(),
};

}  // namespace

void add_observation_hooks(PyObject* module, const char* name) {
  for (py::FunctionDecl& function : observation_functions) py::add_function(module, name, function);
}

}  // namespace kvq::test_hooks
