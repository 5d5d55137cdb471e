/*
 * Builds the one protocol registry on first use, whatever the start-up order.
 */
#include "kvq/sim/protocol.hpp"

namespace kvq::sim {

ProtocolRegistry& protocol_registry() {
  static ProtocolRegistry registry("Protocol");
  return registry;
}

}  // namespace kvq::sim
