// Requests carried across the engine boundary the way the Python bindings carry them.
#include "tx_request_hooks.hpp"

#include <array>
#include <string>

#include "bind/declare.hpp"
#include "bind/module_decl.hpp"
#include "protocols/tx_request.hpp"

namespace kvq::test_hooks {
namespace {

// Both hooks convert through here, so a request that fails to convert raises the same Python error
// from either one. Past the check `engine` holds a value, which is moved out to the caller.
sim::TxRequest to_engine(PyObject* request) {
  auto engine = python::tx_request_to_engine(python::extract_py_tx_request(request));
  if (!engine) py::raise(py::binding_error_into_pyerr(engine.error()));
  return *std::move(engine);
}

std::string tx_request_to_engine(PyObject* request) { return sim::debug_string(to_engine(request)); }

// The way back can fail on its own and so has its own check; an error raised from `back` means the
// request had already reached its engine form.
py::Ref tx_request_round_trip(PyObject* request) {
  auto back = python::tx_request_from_engine(to_engine(request));
  if (!back) py::raise(py::binding_error_into_pyerr(back.error()));
  return python::wrap_tx_request(*std::move(back));
}

std::array tx_request_functions{
    py::function<"tx_request_to_engine", &tx_request_to_engine, "request">(),
    py::function<"tx_request_round_trip", &tx_request_round_trip, "request">(),
};

}  // namespace

void add_tx_request_hooks(PyObject* module, const char* name) {
  for (py::FunctionDecl& function : tx_request_functions) py::add_function(module, name, function);
}

}  // namespace kvq::test_hooks
