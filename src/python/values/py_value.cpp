#include "values/py_value.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "bind/class_cell.hpp"
#include "bind/convert.hpp"
#include "kvq/serial/nesting_limit.hpp"

namespace kvq::python {
namespace {

std::string type_name(PyObject* object) { return Py_TYPE(object)->tp_name; }

// Why an object has no document form, and where it lies below the converted one:
// "args.amount0_in", "[2]"; empty for the object itself.
struct Refusal {
  std::string path;
  std::string reason;
};

using Converted = std::expected<serial::Value, Refusal>;

Converted refused(std::string reason) { return std::unexpected(Refusal{{}, std::move(reason)}); }

// `refusal` of a member as the container's: the member's key or index in front.
Converted under(std::string step, Refusal refusal) {
  if (!refusal.path.empty() && refusal.path.front() != '[') step += '.';
  refusal.path = step + refusal.path;
  return std::unexpected(std::move(refusal));
}

// A class of the `numbers` module, looked up once into `cell`.
PyObject* numbers_class(py::ClassCell& cell, const char* name) {
  PyObject* found = cell.get_or_create([name]() -> PyObject* {
    py::Ref module = py::Ref::steal(PyImport_ImportModule("numbers"));
    return module ? PyObject_GetAttrString(module.get(), name) : nullptr;
  });
  if (found == nullptr) throw py::ErrorAlreadySet{};
  return found;
}

PyObject* integral_class() {
  static py::ClassCell cell;
  return numbers_class(cell, "Integral");
}

PyObject* real_class() {
  static py::ClassCell cell;
  return numbers_class(cell, "Real");
}

bool is_instance(PyObject* object, PyObject* type) {
  const int is = PyObject_IsInstance(object, type);
  if (is < 0) throw py::ErrorAlreadySet{};
  return is == 1;
}

Converted integer_value(PyObject* object) {
  int overflow = 0;
  long long value = PyLong_AsLongLongAndOverflow(object, &overflow);
  if (overflow == 0) return serial::Value::integer(value);
  unsigned long long wide = PyLong_AsUnsignedLongLong(object);
  if (wide == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    PyErr_Clear();
    return refused(fmt::format("integer out of range: {}", py::as_int_text(object)));
  }
  return serial::Value::uint(wide);
}

Converted value_at(PyObject* object, std::uint32_t depth);

Converted mapping_value(PyObject* object, std::uint32_t depth) {
  std::vector<serial::Value> keys_and_values;
  py::Ref items = py::check(PyMapping_Items(object));
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); ++i) {
    PyObject* pair = PyList_GET_ITEM(items.get(), i);
    PyObject* key = PyTuple_GET_ITEM(pair, 0);
    if (!PyUnicode_Check(key)) return refused(fmt::format("map key must be str, got {}", type_name(key)));
    auto value = value_at(PyTuple_GET_ITEM(pair, 1), depth + 1);
    if (!value) return under(std::string(py::as_str(key)), std::move(value.error()));
    keys_and_values.push_back(serial::Value::text(py::as_str(key)));
    keys_and_values.push_back(*std::move(value));
  }
  return serial::Value::map_of(std::move(keys_and_values));
}

Converted value_at(PyObject* object, std::uint32_t depth) {
  if (object == Py_None) return serial::Value::null();
  if (PyBool_Check(object)) return serial::Value::boolean(object == Py_True);
  if (PyLong_Check(object)) return integer_value(object);
  if (PyFloat_Check(object)) return serial::Value::floating(PyFloat_AS_DOUBLE(object));
  if (PyUnicode_Check(object)) return serial::Value::text(py::as_str(object));
  // Any other number of Python's number tower (numpy's int64 and float32, what a pandas
  // cell gives back; a Fraction) reads as the built-in number of its value: an integral
  // one as the int its __index__ gives, any other real one as the float of __float__.
  if (is_instance(object, integral_class())) return integer_value(py::check(PyNumber_Index(object)).get());
  if (is_instance(object, real_class())) {
    const double value = PyFloat_AsDouble(object);
    if (value == -1.0 && PyErr_Occurred() != nullptr) throw py::ErrorAlreadySet{};
    return serial::Value::floating(value);
  }
  // A mapping is what has items() to read it by (numpy's scalars index like mappings).
  const bool mapping = PyDict_Check(object) || (PyMapping_Check(object) && !PySequence_Check(object) &&
                                                PyObject_HasAttrString(object, "items"));
  const bool sequence = !mapping && PySequence_Check(object) && !PyBytes_Check(object) && !PyByteArray_Check(object);
  // What the readers refuse is refused here too, before it can be saved.
  if ((mapping || sequence) && depth + 1 >= serial::kNestingLimit)
    return refused(fmt::format("containers nested more than {} levels deep", serial::kNestingLimit - 1));
  if (mapping) return mapping_value(object, depth);
  if (sequence) {
    std::vector<serial::Value> items;
    Py_ssize_t length = PySequence_Size(object);
    if (length < 0) throw py::ErrorAlreadySet{};
    for (Py_ssize_t i = 0; i < length; ++i) {
      py::Ref item = py::check(PySequence_GetItem(object, i));
      auto value = value_at(item.get(), depth + 1);
      if (!value) return under(fmt::format("[{}]", i), std::move(value.error()));
      items.push_back(*std::move(value));
    }
    return serial::Value::array(std::move(items));
  }
  return refused(fmt::format("unsupported python type: {}", type_name(object)));
}

}  // namespace

std::expected<serial::Value, std::string> py_to_value(PyObject* object) {
  auto value = value_at(object, 0);
  if (value) return *std::move(value);
  Refusal& refusal = value.error();
  if (refusal.path.empty()) return std::unexpected(std::move(refusal.reason));
  return std::unexpected(fmt::format("{}: {}", refusal.path, refusal.reason));
}

}  // namespace kvq::python
