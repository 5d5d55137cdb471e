/*
 * Turns a failed installation of the log subscriber into a SetGlobalDefault binding error that
 * owns a copy of the message; success carries no value.
 */
#include "module/log_activation.hpp"

#include <string>

#include "kvq/log/activate.hpp"

namespace kvq::python {

std::expected<void, py::BindingLayerError> activate_log_from_environment() {
  if (auto installed = kvq::log::activate_from_env(); !installed)
    return std::unexpected(
        py::BindingLayerError::wrap(py::BindingErrorKind::SetGlobalDefault, std::string(installed.error().message())));
  return {};
}

}  // namespace kvq::python
