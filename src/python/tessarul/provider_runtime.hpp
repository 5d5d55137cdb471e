#pragma once
// The provider's own asynchronous runtime, apart from the simulator's: one per
// process, created on the first provider and never shut down; a failed creation is
// kept and reported to every later provider.
#include <expected>

#include "kvq/base/error_chain.hpp"
#include "kvq/market_data/engine_access/simulator_runtime.hpp"

namespace kvq::python {

std::expected<market_data::StateRuntime, ErrorChain> tessarul_runtime();

}  // namespace kvq::python
