#pragma once
#include "bind/ref.hpp"

namespace kvq::test_hooks {

// Adds protocol_build_payload(protocol, source, sender, args_json): the request a
// Python protocol's binding builds for an agent's action (the engine builds agents
// before the factories' protocols exist, so a run never asks a Python protocol), as
// (protocol, source, sender, order, payload object); a failure raises RuntimeError
// with the engine report's text. protocol_factory_json(factory): the saved form of a
// Python factory's binding as JSON text; a failure raises RuntimeError with its text.
// drop_payload_elsewhere(object): a Python-object payload dropped by a thread without
// the interpreter lock; take_python_lock(): the lock taken as the bindings take it,
// which releases what such threads dropped.
void add_py_binding_hooks(PyObject* module, const char* name);

}  // namespace kvq::test_hooks
