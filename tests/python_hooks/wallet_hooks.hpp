#pragma once
#include "bind/ref.hpp"

namespace kvq::test_hooks {

// Adds the module's own Wallet and TokenMetadata classes and
// wallet_engine_round_trip(wallet): the wallet copied into an engine wallet and back,
// as the shared-state handles copy it.
void add_wallet_hooks(PyObject* module, const char* name);

}  // namespace kvq::test_hooks
