/*
 * Builds the payload registry once, on the first call, with the generic payload's reader already
 * added; a refused registration panics instead of returning a registry without it.
 */
#include "kvq/sim/tx_request_payload.hpp"

#include "kvq/base/panic.hpp"
#include "kvq/sim/generic_payload.hpp"

namespace kvq::sim {

TxRequestPayloadRegistry& tx_request_payload_registry() {
  static TxRequestPayloadRegistry registry = [] {
    TxRequestPayloadRegistry r("TxRequestPayload");
    if (auto added = r.add(GenericPayload::kTag, &GenericPayload::read_body); !added) kvq::panic(added.error().text());
    return r;
  }();
  return registry;
}

}  // namespace kvq::sim
