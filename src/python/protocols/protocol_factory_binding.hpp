#pragma once
// A protocol factory written in Python, as the engine's config::ProtocolFactory: its
// id read once, its three schemas and its `build` called through the interpreter.
// What `build` returns becomes Python protocol and generator bindings.
#include <expected>
#include <memory>

#include "bind/binding_error.hpp"
#include "bind/ref.hpp"
#include "kvq/config/protocol_factory.hpp"

namespace kvq::python {

// The factory over `py_object`, for ProtocolFactoryAdapter(py_object): tests `id`,
// `simulation_schema`, `backtest_schema`, `common_schema` and `build` in that order
// (Binding for a missing one, AttrNotCallable for one that is not callable), then
// calls `id()` (StackBinding when it raises, ProtocolFactory when it is not a str,
// Validation when it is no identifier). Needs the interpreter lock.
std::expected<std::shared_ptr<const config::ProtocolFactory>, py::BindingLayerError> make_protocol_factory_binding(
    PyObject* py_object);

}  // namespace kvq::python
