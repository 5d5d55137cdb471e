#pragma once
// kvq_sdk.activate_log(): installs the process-wide log subscriber from the
// environment (KVQ_LOG directives, NO_COLOR) once; a second call is an error.
#include <expected>

#include "bind/binding_error.hpp"

namespace kvq::python {

std::expected<void, py::BindingLayerError> activate_log_from_environment();

}  // namespace kvq::python
