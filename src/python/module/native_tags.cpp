// The tags of the native protocols, protocol states, generators, payloads and fields,
// registered while the module loads: a registry is sealed by its first read, and the
// first read may come from any method (a saved simulator, a pickled metric name).
#include "kvq/engine/agents/agent_codec.hpp"
#include "kvq/engine/replay/historical_generator.hpp"
#include "kvq/revertible/protocol_state_codec.hpp"
#include "kvq/uniswap_v3/pool/pool.hpp"

namespace kvq::python {
namespace {

const bool kNativeTagsRegistered = [] {
  uniswap_v3::register_pool();
  engine::register_agent_generators();
  engine::register_historical_generator();
  (void)revertible::register_builtin_protocol_states(revertible::protocol_state_registry());
  return true;
}();

}  // namespace
}  // namespace kvq::python
