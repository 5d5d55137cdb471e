#include "protocols/implementations.hpp"

#include <memory>

#include "bind/declare.hpp"
#include "kvq/engine/builder/uniswap_v3_factory.hpp"
#include "protocols/protocol_factory_adapter.hpp"

namespace kvq::python {
namespace {

// A new factory on every call: adapters never share one unless Python shares the adapter.
py::Ref uniswap_v3_native_factory() { return wrap_protocol_factory(std::make_shared<engine::UniswapV3Factory>()); }

}  // namespace

py::FunctionDecl uniswap_v3_native_factory_function =
    py::function<"uniswap_v3_native_factory", &uniswap_v3_native_factory>();

}  // namespace kvq::python
