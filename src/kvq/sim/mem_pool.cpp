/*
 * Describes the pool to the serializer as a record with the one field "tx", and prints it for
 * debugging. The field name is part of the document form, so renaming it changes what documents
 * must contain.
 */
#include "kvq/sim/mem_pool.hpp"

#include <fmt/format.h>

#include "kvq/serial/record.hpp"
#include "kvq/sim/tx_request_codec.hpp"

template <>
struct kvq::serial::Description<kvq::sim::LegacySimulatorMemPool> {
  static constexpr auto value =
      record<sim::LegacySimulatorMemPool>("LegacySimulatorMemPool", field("tx", &sim::LegacySimulatorMemPool::tx));
};
KVQ_SERIAL_RECORD_READ_WRITE(kvq::sim::LegacySimulatorMemPool)

namespace kvq::sim {

// Requests print in execution order through their own debug_string; an empty pool gives `tx: []`.
std::string debug_string(const LegacySimulatorMemPool& pool) {
  std::string out = "LegacySimulatorMemPool { tx: [";
  for (std::size_t i = 0; i < pool.tx.size(); ++i) {
    if (i > 0) out += ", ";
    out += debug_string(pool.tx[i]);
  }
  out += "] }";
  return out;
}

}  // namespace kvq::sim
