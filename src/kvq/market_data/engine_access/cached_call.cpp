#include "kvq/market_data/engine_access/cached_call.hpp"

namespace kvq::market_data {

sim::SimulatorError generic_error(const ErrorChain& error) {
  return sim::SimulatorError::generic(sim::ErrorReport::foreign(ErrorChain(error.to_string())));
}

}  // namespace kvq::market_data
