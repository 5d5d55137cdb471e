#pragma once
// Document values as plain Python values, for what the engine hands a user's Python
// code (an action's arguments, a factory's configuration): null -> None, booleans,
// integers of any size -> int, other numbers -> float, text -> str, arrays -> list,
// maps with text keys -> dict, recursively.
#include <expected>
#include <string>

#include "bind/ref.hpp"
#include "kvq/serial/value.hpp"

namespace kvq::python {

// The Python value, or the reason a value has none (a map key that is not text,
// bytes, or a Python error while building). Needs the interpreter lock.
std::expected<py::Ref, std::string> pythonize(const serial::Value& value);

}  // namespace kvq::python
