#pragma once
// The functions of the submodule kvq_sdk.implementations: the factories built into
// the library, each handed to Python as a ProtocolFactoryAdapter.
#include "bind/items.hpp"

namespace kvq::python {

extern py::FunctionDecl uniswap_v3_native_factory_function;

}  // namespace kvq::python
