/*
 * A function-local static, built on the first call, so registration during start-up finds it
 * ready.
 */
#include "kvq/sim/tx_generator.hpp"

namespace kvq::sim {

TxGeneratorRegistry& tx_generator_registry() {
  static TxGeneratorRegistry registry("TxGenerator");
  return registry;
}

}  // namespace kvq::sim
