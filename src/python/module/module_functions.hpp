#pragma once
// The module-level functions of kvq_sdk and of its submodules.
#include "bind/items.hpp"

namespace kvq::python {

extern py::FunctionDecl version_function;
extern py::FunctionDecl full_version_function;
extern py::FunctionDecl activate_log_function;
extern py::FunctionDecl market_data_full_version_function;

}  // namespace kvq::python
