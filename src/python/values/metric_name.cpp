/*
 * Gives Python a metric name that wraps one simulation field. The constructor parses a text
 * against sealed parameters into that field, and the slots then print, hash and compare the field
 * alone, not the parameters it came from. For pickling, reduce encodes the field as MessagePack
 * and returns the bytes together with the deserializer; deserialize takes the same bytes back and
 * wraps the decoded field.
 */
#include "values/metric_name.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bind/binding_error.hpp"
#include "bind/constructor.hpp"
#include "kvq/core/arc_str.hpp"
#include "kvq/fields/simulation_field_codec.hpp"
#include "values/parameters.hpp"

namespace kvq::python {

constinit py::ClassDecl<MetricNameValue> metric_name_class{
    {.name = "MetricName", .module = "kvq_sdk", .text_signature = "(parameters, name)"}};

py::Ref wrap_metric_name(fields::SimulationField field) {
  return py::wrap(metric_name_class, MetricNameValue{std::move(field)});
}

namespace {

MetricNameValue make(PyObject* parameters, std::string_view name) {
  auto* sealed =
      py::convert_argument("parameters", [&] { return py::instance_of(sealed_parameters_class, parameters); });
  // Held in a named local so that the borrow lasts until the parse is done. The lock-like value
  // from read() is a temporary, which lives to the end of the return expression and so covers the
  // parse too.
  auto borrow = sealed->borrow();
  return {parse_metric(*borrow->inner.read(), name)};
}

// `Identifier(ArcStr("pool"))`, `Address(EthAddress(ArcStr("0x…")))`.
std::string scope_debug(const core::IdentifierOrAddr& scope) {
  if (const core::EthAddress* address = scope.address())
    return fmt::format("Address(EthAddress({}))", core::debug_text(core::ArcStr(address->as_str())));
  return fmt::format("Identifier(Identifier({}))", core::debug_text(core::ArcStr(scope.as_str())));
}

std::string field_debug(const fields::DynField& field) { return fmt::format("DynField({})", field->debug_text()); }

// The structural form: `BaseField { field: DynField(CurrentTime) }`.
std::string debug_form(const fields::SimulationField& field) {
  // One overload for each kind of field and no catch-all, so a kind added to the variant stops
  // compiling here until it gets a text. Doubled braces in the formats print as single ones.
  struct Render {
    std::string operator()(const fields::BaseField& f) const {
      return fmt::format("BaseField {{ field: {} }}", field_debug(f.field));
    }
    std::string operator()(const fields::ProtocolField& f) const {
      return fmt::format("ProtocolField {{ field: {}, protocol: {} }}", field_debug(f.field), scope_debug(f.protocol));
    }
    std::string operator()(const fields::AgentProtocolField& f) const {
      return fmt::format("AgentProtocolField {{ field: {}, protocol: {}, agent: Identifier({}) }}",
                         field_debug(f.field), scope_debug(f.protocol), core::debug_text(f.agent));
    }
  };
  return std::visit(Render{}, field.value());
}

const MetricNameValue& value_of(PyObject* self) { return py::instance_of(metric_name_class, self)->value; }

PyObject* metric_name_str(PyObject* self) {
  return py::guarded_object([&] { return py::to_py(debug_form(value_of(self).field)); });
}

// Stable across processes; -1 is the interpreter's error marker, so it becomes -2.
Py_hash_t metric_name_hash(PyObject* self) {
  return py::guarded<Py_hash_t>(-1, [&] {
    // The cast may turn a large unsigned hash negative: with every bit set it becomes -1, the one
    // value that must not be returned as a hash.
    auto hash = static_cast<Py_hash_t>(value_of(self).field.hash());
    return hash == -1 ? Py_hash_t{-2} : hash;
  });
}

PyObject* metric_name_compare(PyObject* self, PyObject* other, int op) {
  return py::guarded_object([&] {
    PyTypeObject* type = py::type_object(metric_name_class);
    // Ordering operators and foreign types answer NotImplemented, which lets the interpreter try
    // the other operand. If that fails too, == falls back to identity and < raises TypeError. The
    // type checks come first because value_of expects a MetricName.
    if ((op != Py_EQ && op != Py_NE) || !PyObject_TypeCheck(self, type) || !PyObject_TypeCheck(other, type))
      return py::Ref::borrow(Py_NotImplemented);
    bool equal = value_of(self).field == value_of(other).field;
    // One expression serves both operators: for unequal fields under !=, false == false gives
    // True.
    return py::to_py_bool(equal == (op == Py_EQ));
  });
}

// Takes the bytes as a sequence of integers, the form that reduce puts into the pickle, and joins
// them into the string the decoder reads.
py::Ref deserialize(std::vector<std::uint8_t> data) {
  std::string bytes(data.begin(), data.end());
  auto field = fields::simulation_field_from_msgpack(bytes);
  if (!field)
    py::raise(py::binding_error_into_pyerr(
        py::BindingLayerError::wrap(py::BindingErrorKind::MsgPackDecode, field.error().text())));
  return wrap_metric_name(*std::move(field));
}

// The deserializer as the interpreter's __main__ finds it, so that unpickling
// resolves it the same way.
py::Ref main_deserializer() {
  PyObject* main = PyImport_AddModule("__main__");  // borrowed
  if (main == nullptr) throw py::ErrorAlreadySet{};
  PyObject* globals = PyModule_GetDict(main);
  // Running the import in __main__'s globals binds the name kvq_sdk there, which the expression
  // evaluated next needs. The name stays bound afterwards.
  py::Ref imported = py::Ref::steal(PyRun_String("import kvq_sdk", Py_file_input, globals, globals));
  // After a failed import nothing more is run, so the import's own error is still pending when it
  // is fetched below.
  py::Ref callable =
      imported ? py::Ref::steal(PyRun_String("kvq_sdk.MetricName.deserialize", Py_eval_input, globals, globals))
               : py::Ref();
  if (!callable) kvq::panic(py::PyErr::fetch().display());
  return callable;
}

// Returns the pair the pickle protocol asks for: a callable and the tuple of its arguments. An
// encoding failure is raised as a Python error, whereas a failure to find the callable panics.
py::Ref reduce(const MetricNameValue& name) {
  py::Ref callable = main_deserializer();
  auto bytes = fields::simulation_field_to_msgpack(name.field);
  if (!bytes)
    py::raise(py::binding_error_into_pyerr(
        py::BindingLayerError::wrap(py::BindingErrorKind::MsgPackEncode, bytes.error().text())));
  // Becomes a Python list of integers from 0 to 255, not a bytes object, matching the parameter of
  // deserialize.
  std::vector<std::uint8_t> items(bytes->begin(), bytes->end());
  py::Ref list = py::to_python(items);
  // The inner parentheses make a one-element argument tuple around the list. "O" takes new
  // references, so the two local Refs can release theirs on return.
  return py::check(Py_BuildValue("(O(O))", callable.get(), list.get()));
}

// Hash and comparison belong together: a type that sets its own comparison does not inherit a
// hash, and names could then not be dictionary keys.
auto metric_name_block = py::block<metric_name_class>(
    py::static_method<"deserialize", &deserialize, "data">(), py::method<"__reduce__", &reduce>(),
    py::constructor<metric_name_class, &make, "parameters", "name">(), py::type_slot(Py_tp_str, &metric_name_str),
    py::type_slot(Py_tp_hash, &metric_name_hash), py::type_slot(Py_tp_richcompare, &metric_name_compare));

}  // namespace
}  // namespace kvq::python
