#pragma once
// The "(*args, **kwargs)" constructor of a plain record class: every field given
// positionally, in field order, or every field by keyword.
#include <array>
#include <cstddef>

#include "bind/kwargs.hpp"

namespace kvq::python {

// One field of the record: its keyword and how a Python value is stored into it
// (the conversion's errors pass unchanged, without an argument name).
template <class T>
struct ConstructorField {
  const char* name;
  void (*set)(T& record, PyObject* value);
};

// Fills `record` from the constructor's arguments. Keywords are read in field order,
// each required ("Missing required argument: {}") and converted as soon as it is
// read; keywords of no field are ignored. A call without any argument leaves
// `record` unchanged and returns false; any other shape (a wrong count, or
// positional and keyword arguments together) raises TypeError `usage`.
template <class T, std::size_t N>
bool read_constructor_arguments(T& record, PyObject* args, PyObject* kwargs,
                                const std::array<ConstructorField<T>, N>& fields, const char* usage) {
  const Py_ssize_t positional = PyTuple_GET_SIZE(args);
  const bool keywords = kwargs != nullptr && PyDict_GET_SIZE(kwargs) > 0;
  if (positional == 0 && !keywords) return false;
  if (positional == 0) {
    for (const ConstructorField<T>& field : fields) field.set(record, py::extract_kwarg<PyObject*>(kwargs, field.name));
    return true;
  }
  if (keywords || positional != static_cast<Py_ssize_t>(N)) py::raise_type_error(usage);
  for (std::size_t i = 0; i < N; ++i) fields[i].set(record, PyTuple_GET_ITEM(args, static_cast<Py_ssize_t>(i)));
  return true;
}

}  // namespace kvq::python
