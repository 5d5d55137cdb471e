#pragma once
// The requests of the block being processed, in execution order.
#include <string>
#include <vector>

#include "kvq/serial/codec.hpp"
#include "kvq/sim/tx_request.hpp"

namespace kvq::sim {

struct LegacySimulatorMemPool {
  std::vector<TxRequest> tx;
};

// `LegacySimulatorMemPool { tx: [TxRequest { ... }, ...] }`.
std::string debug_string(const LegacySimulatorMemPool& pool);

}  // namespace kvq::sim

namespace kvq::serial {

// {"tx": [...]} or [[...]].
template <>
struct Codec<sim::LegacySimulatorMemPool> : DeclaredRecord<sim::LegacySimulatorMemPool> {};

}  // namespace kvq::serial
