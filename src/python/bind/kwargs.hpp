#pragma once
// Constructors that take their fields all by keyword ask for each one here: the
// keyword is required and converted to the field's type. Keywords nobody asks for
// are left alone.
#include <string>

#include "convert.hpp"

namespace kvq::py {

// The value of `name` in `kwargs` (a dict) as a T. TypeError "Missing required
// argument: {name}" when it is absent; None given explicitly is not absent and goes
// to the conversion, whose error passes unchanged.
template <class T>
T extract_kwarg(PyObject* kwargs, const char* name) {
  Ref key = check(PyUnicode_FromString(name));
  PyObject* value = PyDict_GetItemWithError(kwargs, key.get());  // borrowed
  if (value == nullptr) {
    if (PyErr_Occurred()) throw ErrorAlreadySet{};
    raise_type_error(std::string("Missing required argument: ") + name);
  }
  return from_python<T>(value);
}

}  // namespace kvq::py
