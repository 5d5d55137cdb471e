#include "values/py_value.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <vector>

#include "bind/convert.hpp"
#include "kvq/serial/nesting_limit.hpp"

namespace kvq::python {
namespace {

std::string type_name(PyObject* object) { return Py_TYPE(object)->tp_name; }

std::expected<serial::Value, std::string> integer_value(PyObject* object) {
  int overflow = 0;
  long long value = PyLong_AsLongLongAndOverflow(object, &overflow);
  if (overflow == 0) return serial::Value::integer(value);
  unsigned long long wide = PyLong_AsUnsignedLongLong(object);
  if (wide == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    PyErr_Clear();
    return std::unexpected(fmt::format("integer out of range: {}", py::as_int_text(object)));
  }
  return serial::Value::uint(wide);
}

std::expected<serial::Value, std::string> value_at(PyObject* object, std::uint32_t depth);

std::expected<serial::Value, std::string> mapping_value(PyObject* object, std::uint32_t depth) {
  std::vector<serial::Value> keys_and_values;
  py::Ref items = py::check(PyMapping_Items(object));
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); ++i) {
    PyObject* pair = PyList_GET_ITEM(items.get(), i);
    PyObject* key = PyTuple_GET_ITEM(pair, 0);
    if (!PyUnicode_Check(key)) return std::unexpected(fmt::format("map key must be str, got {}", type_name(key)));
    auto value = value_at(PyTuple_GET_ITEM(pair, 1), depth + 1);
    if (!value) return value;
    keys_and_values.push_back(serial::Value::text(py::as_str(key)));
    keys_and_values.push_back(*std::move(value));
  }
  return serial::Value::map_of(std::move(keys_and_values));
}

std::expected<serial::Value, std::string> value_at(PyObject* object, std::uint32_t depth) {
  if (object == Py_None) return serial::Value::null();
  if (PyBool_Check(object)) return serial::Value::boolean(object == Py_True);
  if (PyLong_Check(object)) return integer_value(object);
  if (PyFloat_Check(object)) return serial::Value::floating(PyFloat_AS_DOUBLE(object));
  if (PyUnicode_Check(object)) return serial::Value::text(py::as_str(object));
  const bool mapping = PyDict_Check(object) || (PyMapping_Check(object) && !PySequence_Check(object));
  const bool sequence = !mapping && PySequence_Check(object) && !PyBytes_Check(object) && !PyByteArray_Check(object);
  // What the readers refuse is refused here too, before it can be saved.
  if ((mapping || sequence) && depth + 1 >= serial::kNestingLimit)
    return std::unexpected(fmt::format("containers nested more than {} levels deep", serial::kNestingLimit - 1));
  if (mapping) return mapping_value(object, depth);
  if (sequence) {
    std::vector<serial::Value> items;
    Py_ssize_t length = PySequence_Size(object);
    if (length < 0) throw py::ErrorAlreadySet{};
    for (Py_ssize_t i = 0; i < length; ++i) {
      py::Ref item = py::check(PySequence_GetItem(object, i));
      auto value = value_at(item.get(), depth + 1);
      if (!value) return value;
      items.push_back(*std::move(value));
    }
    return serial::Value::array(std::move(items));
  }
  return std::unexpected(fmt::format("unsupported python type: {}", type_name(object)));
}

}  // namespace

std::expected<serial::Value, std::string> py_to_value(PyObject* object) { return value_at(object, 0); }

}  // namespace kvq::python
