/*
 * Passes the error chain on whole as the engine's generic error.
 */
#include "kvq/market_data/engine_access/cached_call.hpp"

namespace kvq::market_data {

sim::SimulatorError generic_error(const ErrorChain& error) { return sim::SimulatorError::generic(error); }

}  // namespace kvq::market_data
