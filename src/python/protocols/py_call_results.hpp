#pragma once
// Reading what a user's Python method returned into engine values. Each reader
// raises the binding layer's conversion error (to be caught by `read_result`, which
// makes it Binding) when the object has the wrong type or shape.
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <utility>

#include "bind/ref.hpp"
#include "kvq/base/error_chain.hpp"
#include "kvq/fields/observable_description.hpp"
#include "kvq/fields/observed_values.hpp"
#include "kvq/sim/simulation_time.hpp"
#include "protocols/observable_description.hpp"

namespace kvq::python {

// The two items of a tuple of exactly two, borrowed from `result`. Otherwise the
// method that returned it and the pair it should have returned go in front of the
// conversion's text: "next(): expected a tuple (requests, next_block): 'list' object
// cannot be converted to 'PyTuple'", or "…: expected tuple of length 2, but got
// tuple of length {}".
std::pair<PyObject*, PyObject*> read_pair(PyObject* result, std::string_view method, std::string_view pair);

// None, or an int that fits an unsigned 64-bit value.
sim::NextBlock read_next_block(PyObject* item);

// The three lists of an ObservableDescription (or subclass) instance, copied.
ObservableDescriptionTexts read_description(PyObject* result);

// The texts resolved: protocol ids parsed, targets and outputs against the field
// registry; the first text that does not parse ends it with its error.
std::expected<fields::ObservableDescription, ErrorChain> resolve_description(const ObservableDescriptionTexts& texts,
                                                                             const fields::SimulatorRegistry& registry);

// A dict (or subclass) of MetricName -> number, in iteration order; each value an
// int that fits 64 signed bits taken exactly, any other number read from its str().
fields::ObservedValues read_observed_values(PyObject* result);

// A sequence (not a str) of MetricName instances, as a set of fields.
fields::FieldSet read_metric_names(PyObject* items);

// A new list holding one MetricName per field.
py::Ref metric_name_list(const fields::FieldSet& fields);

}  // namespace kvq::python
