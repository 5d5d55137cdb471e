#pragma once
// TessarulDataProvider: runs the market-data queries from Python, each to its end
// on the provider runtime while the calling thread (holding the GIL) waits.
#include <string>

#include "bind/instance.hpp"
#include "kvq/market_data/cache/tessarul_config.hpp"
#include "kvq/market_data/engine_access/simulator_runtime.hpp"

namespace kvq::python {

struct TessarulDataProviderValue {
  // Declared in reverse so that the configuration is released before the runtime.
  market_data::StateRuntime runtime;
  market_data::TessarulConfigHandle config;
};

extern py::ClassDecl<TessarulDataProviderValue> tessarul_data_provider_class;

// Raises kvq_sdk.TessarulDataProviderError "TessarulDataProvider error: {text}".
[[noreturn]] void raise_provider_error(std::string text);

}  // namespace kvq::python
