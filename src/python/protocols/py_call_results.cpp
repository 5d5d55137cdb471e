/*
 * Turns objects that a user's Python method returned into engine values, and a set of fields back
 * into a Python list. The readers report trouble by raising, so their callers run them inside
 * `read_result`. A description goes through two stages: `read_description` copies its texts out of
 * Python, then `resolve_description` parses the copies and returns its error instead of raising.
 * Fields are reached through MetricName instances, both as dict keys and as list items.
 */
#include "protocols/py_call_results.hpp"

#include <fmt/format.h>

#include <string>

#include "bind/arguments.hpp"
#include "bind/convert.hpp"
#include "bind/instance.hpp"
#include "kvq/decimal/decimal.hpp"
#include "kvq/fields/aggregation_field.hpp"
#include "values/metric_name.hpp"

namespace kvq::python {
namespace {

// An int that fits 64 signed bits exactly; anything else through its str() text.
decimal::Decimal read_decimal(PyObject* value) {
  // PyLong_Check accepts subclasses of int too, so True is read here as 1.
  if (PyLong_Check(value) != 0) {
    int overflow = 0;
    const long long exact = PyLong_AsLongLongAndOverflow(value, &overflow);
    // A result of -1 is either the real value or a failure, told apart by the pending exception.
    // An int such as 2**63 sets `overflow` to 1 and goes on to the text path.
    if (overflow == 0 && !(exact == -1 && PyErr_Occurred() != nullptr)) return decimal::Decimal(exact);
    // PyObject_Str must not be called with an exception pending.
    PyErr_Clear();
  }
  // The float 0.1 arrives as "0.1" and is parsed from that, not from its longer binary expansion.
  py::Ref text = py::check(PyObject_Str(value));
  auto parsed = decimal::decimal_parse(py::as_str(text.get()));
  if (!parsed) py::raise_value_error(parsed.error().to_string());
  return *parsed;
}

// The reference points into the MetricName instance, so it is good only while the caller holds
// `name`.
const fields::SimulationField& field_of(PyObject* name) {
  return py::instance_of(metric_name_class, name)->value.field;
}

}  // namespace

std::pair<PyObject*, PyObject*> read_pair(PyObject* result, std::string_view method, std::string_view pair) {
  const auto expected = [&](std::string_view cause) {
    return fmt::format("{}(): expected a tuple {}: {}", method, pair, cause);
  };
  if (PyTuple_Check(result) == 0) py::raise_type_error(expected(py::cannot_convert_text(result, "PyTuple")));
  const Py_ssize_t length = PyTuple_GET_SIZE(result);
  if (length != 2)
    py::raise_value_error(expected(fmt::format("expected tuple of length 2, but got tuple of length {}", length)));
  return {PyTuple_GET_ITEM(result, 0), PyTuple_GET_ITEM(result, 1)};
}

sim::NextBlock read_next_block(PyObject* item) { return py::from_python<std::optional<std::uint64_t>>(item); }

ObservableDescriptionTexts read_description(PyObject* result) {
  return py::instance_of(observable_description_class, result)->value;
}

std::expected<fields::ObservableDescription, ErrorChain> resolve_description(
    const ObservableDescriptionTexts& texts, const fields::SimulatorRegistry& registry) {
  fields::ObservableDescription description;
  for (const std::string& text : texts.protocol_ids) {
    auto id = core::IdentifierOrAddr::from_str(text);
    if (!id) return std::unexpected(ErrorChain::of(id.error()));
    description.protocol_ids.push_back(std::move(*id));
  }
  auto targets = fields::read_aggregation_fields(std::span<const std::string>(texts.aggregation_targets), registry);
  if (!targets) return std::unexpected(std::move(targets.error()));
  description.aggregation_targets = std::move(*targets);
  auto outputs =
      fields::read_aggregation_field_mappings(std::span<const std::string>(texts.aggregation_outputs), registry);
  if (!outputs) return std::unexpected(std::move(outputs.error()));
  description.aggregation_outputs = std::move(*outputs);
  return description;
}

fields::ObservedValues read_observed_values(PyObject* result) {
  if (PyDict_Check(result) == 0) py::raise_cannot_convert(result, "PyDict");
  fields::ObservedValues values;
  values.reserve(static_cast<std::size_t>(PyDict_Size(result)));
  Py_ssize_t position = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  while (PyDict_Next(result, &position, &key, &value) != 0) {
    py::Ref held_key = py::Ref::borrow(key);  // user code in str() may change the dict
    py::Ref held_value = py::Ref::borrow(value);
    // Copied out of the key before the value's str() can run user code.
    fields::SimulationField field = field_of(held_key.get());
    values.insert(std::move(field), read_decimal(held_value.get()));
  }
  return values;
}

fields::FieldSet read_metric_names(PyObject* items) {
  const Py_ssize_t length = py::sequence_length(items);
  fields::FieldSet set;
  for (Py_ssize_t i = 0; i < length; ++i) {
    // The length was read once: a sequence that shrinks meanwhile fails here, and items added at
    // the end are not read.
    py::Ref item = py::check(PySequence_GetItem(items, i));
    set.insert(field_of(item.get()));
  }
  return set;
}

py::Ref metric_name_list(const fields::FieldSet& fields) {
  py::Ref list = py::new_list(fields.size());
  std::size_t index = 0;
  for (const fields::SimulationField& field : fields) py::set_list_item(list.get(), index++, wrap_metric_name(field));
  return list;
}

}  // namespace kvq::python
