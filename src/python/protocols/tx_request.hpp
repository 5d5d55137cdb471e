#pragma once
// TxRequest: a transaction request as Python states and receives it. The object keeps
// its fields in their loosest form (three texts, a float, any object); every check
// happens when a request crosses into the engine.
#include <expected>
#include <string>

#include "bind/binding_error.hpp"
#include "bind/instance.hpp"
#include "kvq/sim/tx_request.hpp"

namespace kvq::python {

struct PyTxRequest {
  std::string protocol;
  std::string source;
  std::string sender;
  double order = 0.0;
  py::Ref payload;

  int traverse(visitproc visit, void* arg) const { return payload.visit(visit, arg); }
  void clear() { payload = py::Ref(); }
};

extern py::ClassDecl<PyTxRequest> tx_request_class;

// A new TxRequest object.
py::Ref wrap_tx_request(PyTxRequest request);

// The five fields read by attribute from any object that has them (a TxRequest, or
// a user's look-alike); raises TypeError "failed to extract field PyTxRequest.<name>"
// with the conversion error as its cause.
PyTxRequest extract_py_tx_request(PyObject* object);

// The engine's request: protocol parsed (Parse), sender parsed (ParseAddr), a dict
// payload read as a generic payload (Pythonize), any other object kept as the
// Python-object payload (DownCastPayload when it reports no class). Needs the lock.
std::expected<sim::TxRequest, py::BindingLayerError> tx_request_to_engine(PyTxRequest request);

// The request for a Python protocol: its payload must be a Python object
// (DownCastPayload otherwise), taken over as it is; the sender as checksummed text.
std::expected<PyTxRequest, py::BindingLayerError> tx_request_from_engine(sim::TxRequest request);

}  // namespace kvq::python
