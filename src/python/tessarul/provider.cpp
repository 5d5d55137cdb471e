#include "tessarul/provider.hpp"

#include <optional>
#include <string>

#include "bind/binding_error.hpp"
#include "bind/constructor.hpp"
#include "tessarul/provider_runtime.hpp"

namespace kvq::python {

constinit py::ClassDecl<TessarulDataProviderValue> tessarul_data_provider_class{
    {.name = "TessarulDataProvider", .module = "kvq_sdk", .text_signature = "(config_path=None)"}};

void raise_provider_error(std::string text) {
  py::raise(py::binding_error_into_pyerr(
      py::BindingLayerError::wrap(py::BindingErrorKind::TessarulDataProvider, std::move(text))));
}

namespace {

// The first configuration loaded in the process wins; a failed load is kept.
TessarulDataProviderValue make(std::optional<std::string> config_path) {
  auto config = config_path ? market_data::tessarul_config_with_path(*config_path) : market_data::tessarul_config();
  if (!config) raise_provider_error("Error initializing TessarulDataProvider: " + config.error().messages().front());
  auto runtime = tessarul_runtime();
  if (!runtime) {
    auto stored = py::BindingLayerError::wrap(py::BindingErrorKind::TessarulDataProvider, runtime.error().to_string());
    raise_provider_error(stored.display());
  }
  return {*std::move(runtime), *std::move(config)};
}

auto tessarul_data_provider_block =
    py::block<tessarul_data_provider_class>(py::constructor<tessarul_data_provider_class, &make, "config_path">());

}  // namespace
}  // namespace kvq::python
