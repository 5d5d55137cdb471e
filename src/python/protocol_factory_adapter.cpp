/*
 * Carries a native protocol factory through Python inside an opaque object that shares ownership
 * of it.
 */
#include "protocol_factory_adapter.hpp"

#include <fmt/format.h>

#include "bind/declare.hpp"
#include "kvq/base/debug_quote.hpp"
#include "kvq/engine/uniswap_v3_factory.hpp"

namespace kvq::python {

// constinit rules out initialisation at run time, so start-up code in other source files cannot
// meet this object before it is initialised.
constinit py::ClassDecl<ProtocolFactoryAdapterValue> protocol_factory_adapter_class{
    {.name = "ProtocolFactoryAdapter", .module = "kvq_sdk", .text_signature = "(py_object)"}};

py::Ref wrap_protocol_factory(std::shared_ptr<const config::ProtocolFactory> factory) {
  return py::wrap(protocol_factory_adapter_class, ProtocolFactoryAdapterValue{std::move(factory)});
}

// Returns its own share of the factory, which therefore stays alive even after the Python object
// is gone.
std::shared_ptr<const config::ProtocolFactory> extract_protocol_factory_adapter(PyObject* object) {
  auto* adapter =
      py::convert_argument("factory", [&] { return py::instance_of(protocol_factory_adapter_class, object); });
  return adapter->borrow()->inner;
}

// A class derived from UniswapV3Factory would also print under that name; other factories print as
// ProtocolFactory.
std::string factory_debug(const config::ProtocolFactory& factory) {
  const char* kind = dynamic_cast<const engine::UniswapV3Factory*>(&factory) ? "UniswapV3Factory" : "ProtocolFactory";
  return fmt::format("{} {{ id: Identifier({}) }}", kind, debug_quote(factory.id().as_str()));
}

}  // namespace kvq::python
