#pragma once
// The test_common submodule: checks of a simulator's native pool for Python tests.
#include "bind/items.hpp"

namespace kvq::python {

// assert_protocol_native(simulator, value)
extern py::FunctionDecl assert_protocol_native_function;

}  // namespace kvq::python
