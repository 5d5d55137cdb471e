#pragma once
// MetricName: one resolved field name, immutable, compared and hashed by value and
// pickled through its MessagePack form.
#include "bind/instance.hpp"
#include "kvq/fields/simulation_field.hpp"

namespace kvq::python {

struct MetricNameValue {
  fields::SimulationField field;
};

extern py::ClassDecl<MetricNameValue> metric_name_class;

py::Ref wrap_metric_name(fields::SimulationField field);

}  // namespace kvq::python
