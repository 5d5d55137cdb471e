#pragma once
// The module-level functions of kvq_sdk and of its submodules.
#include "bind/ref.hpp"

namespace kvq::python {

extern PyMethodDef version_function;
extern PyMethodDef full_version_function;
extern PyMethodDef activate_log_function;
extern PyMethodDef market_data_full_version_function;

}  // namespace kvq::python
