#pragma once
// ProtocolFactoryAdapter: the Python object that carries a protocol factory (one
// written in Python, or the built-in Uniswap v3 factory) to SimulatorBuilder.add_factory.
// The adapter and every builder it was added to share one factory.
#include <memory>

#include "bind/instance.hpp"
#include "kvq/config/protocol_factory.hpp"

namespace kvq::python {

struct ProtocolFactoryAdapterValue {
  std::shared_ptr<const config::ProtocolFactory> inner;
};

extern py::ClassDecl<ProtocolFactoryAdapterValue> protocol_factory_adapter_class;

py::Ref wrap_protocol_factory(std::shared_ptr<const config::ProtocolFactory> factory);

// The factory of `object`, an adapter or an instance of a subclass, shared (not
// copied); otherwise the argument TypeError naming `factory`.
std::shared_ptr<const config::ProtocolFactory> extract_protocol_factory_adapter(PyObject* object);

}  // namespace kvq::python
