/*
 * Wraps a protocol factory in a Python object and takes it out again. A factory enters either from
 * C++ through `wrap_protocol_factory` or from Python through the constructor, which builds a
 * binding over the user's object; `extract_protocol_factory_adapter` hands out the shared pointer
 * later.
 */
#include "protocols/protocol_factory_adapter.hpp"

#include "bind/constructor.hpp"
#include "bind/declare.hpp"
#include "kvq/log/log.hpp"
#include "protocols/protocol_factory_binding.hpp"
#include "values/log_return.hpp"

namespace kvq::python {

constinit py::ClassDecl<ProtocolFactoryAdapterValue> protocol_factory_adapter_class{
    {.name = "ProtocolFactoryAdapter", .module = "kvq_sdk", .text_signature = "(py_object)"}};

py::Ref wrap_protocol_factory(std::shared_ptr<const config::ProtocolFactory> factory) {
  return py::wrap(protocol_factory_adapter_class, ProtocolFactoryAdapterValue{std::move(factory)});
}

// Copying the pointer out gives the caller its own share, so the factory stays alive even if
// Python drops the adapter.
std::shared_ptr<const config::ProtocolFactory> extract_protocol_factory_adapter(PyObject* object) {
  auto* adapter =
      py::convert_argument("factory", [&] { return py::instance_of(protocol_factory_adapter_class, object); });
  return adapter->borrow()->inner;
}

namespace {

// An adapter around a factory written in Python; the object is checked and its id read now.
ProtocolFactoryAdapterValue from_python_class(PyObject* py_object) {
  auto span = KVQ_TRACE_SPAN("kvq_sdk::adapters::protocol_factory", "from_python_class");
  auto factory = make_protocol_factory_binding(py_object);
  // Logged ahead of the check below, so that a refused object leaves a trace event as well as a
  // Python exception.
  KVQ_LOG_RETURN(trace, "kvq_sdk::adapters::protocol_factory",
                 factory ? "Ok(PyProtocolFactoryAdapter { inner: " + (*factory)->debug_text() + " })"
                         : "Err(" + factory.error().debug() + ")");
  // `py::raise` leaves the function by throwing; the dereference after it relies on `factory`
  // holding a value.
  if (!factory) py::raise(py::binding_error_into_pyerr(factory.error()));
  return {*std::move(factory)};
}

auto protocol_factory_adapter_block = py::block<protocol_factory_adapter_class>(
    py::constructor<protocol_factory_adapter_class, &from_python_class, "py_object">());

}  // namespace
}  // namespace kvq::python
