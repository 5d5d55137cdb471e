#pragma once
#include "bind/ref.hpp"

namespace kvq::test_hooks {

// Adds tx_request_to_engine(request), the engine request's debug text, and
// tx_request_round_trip(request), the request carried into the engine and back as a
// Python protocol receives it; each raises the conversion's error.
void add_tx_request_hooks(PyObject* module, const char* name);

}  // namespace kvq::test_hooks
