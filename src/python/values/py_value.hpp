#pragma once
// Python objects as document values, for configuration values handed in from
// Python: None, bool, int, float, str, any other number of Python's number tower
// (`numbers.Integral` as an integer, `numbers.Real` as a float: numpy's scalars),
// sequences (arrays) and mappings with text keys (maps, in the mapping's order),
// recursively.
#include <expected>
#include <string>

#include "bind/ref.hpp"
#include "kvq/serial/value.hpp"

namespace kvq::python {

// Fails with the reason for the first object that has no document form, and for
// containers nested as deeply as the document readers refuse, after the place of that
// object below `object` when it lies inside ("args.amount0_in: unsupported python
// type: numpy.bool").
std::expected<serial::Value, std::string> py_to_value(PyObject* object);

}  // namespace kvq::python
