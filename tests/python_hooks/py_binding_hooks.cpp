// Python protocol and factory bindings driven without a simulation, for what a run cannot reach.
#include "py_binding_hooks.hpp"

#include <array>
#include <memory>
#include <string>
#include <thread>

#include <fmt/format.h>
#include "protocols/any_py_class.hpp"

#include "bind/convert.hpp"
#include "bind/declare.hpp"
#include "bind/gil.hpp"
#include "bind/module_decl.hpp"
#include "kvq/core/eth_address.hpp"
#include "kvq/serial/json.hpp"
#include "protocols/protocol_binding.hpp"
#include "protocols/protocol_factory_binding.hpp"

namespace kvq::test_hooks {
namespace {

py::Ref protocol_build_payload(PyObject* protocol, std::string_view source, std::string_view sender,
                               std::string_view args_json) {
  auto binding = python::ProtocolBinding::from_py(protocol);
  if (!binding) py::raise(py::binding_error_into_pyerr(binding.error()));
  auto address = core::EthAddress::from_str(sender);
  if (!address) py::raise_value_error("not an address");
  auto args = serial::read_json(args_json);
  if (!args) py::raise_value_error(args.error().text());
  auto request = (*binding)->build_payload(core::ArcStr(source), address->to_bytes(), *args);
  if (!request) py::raise_runtime_error(request.error().to_string());
  const auto* payload = (*request)->payload->as<python::PyObjectPayload>();
  py::Ref held = payload ? py::Ref::borrow(payload->inner.get()) : py::to_py((*request)->payload->debug_text());
  py::Ref fields[] = {py::to_py(fmt::format("{}", (*request)->protocol)), py::to_py((*request)->source.as_str()),
                      py::to_py((*request)->sender.checksummed()), py::to_py((*request)->order), held};
  PyObject* tuple = PyTuple_New(5);
  for (Py_ssize_t i = 0; i < 5; ++i) PyTuple_SET_ITEM(tuple, i, fields[i].release());
  return py::Ref::steal(tuple);
}

// The saved form of a Python factory's binding as JSON text.
std::string protocol_factory_json(PyObject* factory) {
  auto binding = python::make_protocol_factory_binding(factory);
  if (!binding) py::raise(py::binding_error_into_pyerr(binding.error()));
  auto value = (*binding)->write(serial::WriteContext{});
  if (!value) py::raise_runtime_error(value.error().text());
  return *serial::write_json(*value);
}

// Drops a payload holding `object` on another thread while this one has released the
// interpreter lock: the reference is queued, not released.
void drop_payload_elsewhere(PyObject* object) {
  auto payload = std::make_unique<python::PyObjectPayload>(python::AnyPyClass(py::Ref::borrow(object)));
  py::ReleasedGil released;
  std::thread([held = std::move(payload)]() mutable { held.reset(); }).join();
}

// Takes the lock as the bindings do before calling Python.
void take_python_lock() { python::PythonLock lock; }

std::array py_binding_functions{
    py::function<"protocol_build_payload", &protocol_build_payload, "protocol", "source", "sender", "args_json">(),
    py::function<"protocol_factory_json", &protocol_factory_json, "factory">(),
    py::function<"drop_payload_elsewhere", &drop_payload_elsewhere, "object">(),
    py::function<"take_python_lock", &take_python_lock>(),
};

}  // namespace

void add_py_binding_hooks(PyObject* module, const char* name) {
  for (py::FunctionDecl& function : py_binding_functions) py::add_function(module, name, function);
}

}  // namespace kvq::test_hooks
