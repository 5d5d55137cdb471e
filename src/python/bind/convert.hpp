#pragma once
// Conversions between native values and Python objects. From Python they raise the
// binding layer's TypeError ("'{}' object cannot be converted to '{}'") or the
// interpreter's own error; to Python they return new references.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ref.hpp"

namespace kvq::py {

// From Python.
std::string_view as_str(PyObject* value);  // valid while `value` lives
std::int64_t as_i64(PyObject* value);
std::uint64_t as_u64(PyObject* value);
double as_f64(PyObject* value);
bool as_bool(PyObject* value);
// An int of any size, as its decimal text ("-12", "340282366920938463463374607431768211455").
std::string as_int_text(PyObject* value);
// A sequence of texts; a str itself is refused ("Can't extract `str` to `Vec`").
std::vector<std::string> as_str_list(PyObject* value);

// To Python.
Ref to_py(std::string_view text);
Ref to_py(std::int64_t value);
Ref to_py_u64(std::uint64_t value);
Ref to_py(double value);
Ref to_py_bool(bool value);
Ref none();
// An int of any size from its decimal text.
Ref int_from_text(const std::string& decimal_text);
Ref to_py_list(const std::vector<std::string>& texts);

}  // namespace kvq::py
