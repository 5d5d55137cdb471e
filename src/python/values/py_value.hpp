#pragma once
// Python objects as document values, for configuration values handed in from
// Python: None, bool, int, float, str, sequences (arrays) and mappings with text
// keys (maps, in the mapping's order), recursively.
#include <expected>
#include <string>

#include "bind/ref.hpp"
#include "kvq/serial/value.hpp"

namespace kvq::python {

// Fails with the reason for the first object that has no document form, and for
// containers nested as deeply as the document readers refuse.
std::expected<serial::Value, std::string> py_to_value(PyObject* object);

}  // namespace kvq::python
