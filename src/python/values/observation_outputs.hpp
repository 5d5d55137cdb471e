#pragma once
// What the engine's observations look like from Python: SingleStepObservables, one
// step of a run (a snapshot that outlives the simulator), and Metrics, the observation
// history lent to a Python generator for one call (poisoned once the call returns).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bind/instance.hpp"
#include "kvq/decimal/decimal.hpp"
#include "kvq/engine/run/observer_outputs.hpp"
#include "kvq/revertible/owned_ref.hpp"
#include "kvq/sim/utc_time.hpp"

namespace kvq::python {

struct SingleStepObservablesValue {
  // Metric name -> value, in the step's order; a NaN value is an absent one.
  std::vector<std::pair<std::string, decimal::Decimal>> observables;
  std::uint64_t block = 0;
  sim::UtcTime time;
};

struct MetricsValue {
  revertible::OwnedRef<engine::ObserverOutputs> inner;
};

extern py::ClassDecl<SingleStepObservablesValue> single_step_observables_class;
extern py::ClassDecl<MetricsValue> metrics_class;

py::Ref wrap_single_step(SingleStepObservablesValue step);
// A new Metrics over outputs the engine lends for one generator call.
py::Ref wrap_metrics(revertible::OwnedRef<engine::ObserverOutputs> outputs);

// A decimal.Decimal with the value's digits and scale; None for an absent value.
py::Ref to_py_decimal(const decimal::Decimal& value);

}  // namespace kvq::python
