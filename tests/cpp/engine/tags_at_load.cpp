// Registries are sealed by their first read, so the test program registers every tag
// its documents may hold at program load, before any test runs, as the product does
// at start-up.
#include "kvq/engine/agents/agent_codec.hpp"
#include "kvq/engine/replay/historical_generator.hpp"
#include "kvq/revertible/protocol_state_codec.hpp"
#include "kvq/uniswap_v3/pool/pool.hpp"

namespace {

const bool kRegistered = [] {
  kvq::uniswap_v3::register_pool();
  kvq::engine::register_agent_generators();
  kvq::engine::register_historical_generator();
  (void)kvq::revertible::register_builtin_protocol_states(kvq::revertible::protocol_state_registry());
  return true;
}();

}  // namespace
