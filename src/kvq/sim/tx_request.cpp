/*
 * Lets requests be copied and printed although each one owns its payload through a unique pointer.
 * The constructor refuses a null payload, and copying and printing rely on that by dereferencing
 * it unchecked; a moved-from request has a null payload, so it must not be copied or printed.
 */
#include "kvq/sim/tx_request.hpp"

#include <fmt/format.h>

#include "kvq/base/expects.hpp"
#include "kvq/core/debug_text.hpp"
#include "kvq/serial/float_text.hpp"

namespace kvq::sim {

TxRequest::TxRequest(core::IdentifierOrAddr protocol_id, core::ArcStr made_by, core::EthAddr wallet, double priority,
                     TxRequestPayloadPtr action)
    : protocol(std::move(protocol_id)),
      source(std::move(made_by)),
      sender(wallet),
      order(priority),
      payload(std::move(action)) {
  // Checks the member, since `action` has been moved from and is null by now.
  KVQ_EXPECTS(payload != nullptr);
}

TxRequest::TxRequest(const TxRequest& other)
    : protocol(other.protocol),
      source(other.source),
      sender(other.sender),
      order(other.order),
      payload(other.payload->clone()) {}

TxRequest& TxRequest::operator=(const TxRequest& other) {
  // The copy is finished before the move assignment, so a clone that throws leaves the target as
  // it was.
  if (this != &other) *this = TxRequest(other);
  return *this;
}

std::string debug_string(const core::IdentifierOrAddr& id) {
  return fmt::format("{}({})", id.is_address() ? "Address" : "Identifier", core::debug_quote(id.as_str()));
}

std::string debug_string(const TxRequest& request) {
  return fmt::format("TxRequest {{ protocol: {}, source: {}, sender: EthAddr({}), order: {}, payload: {} }}",
                     debug_string(request.protocol), core::debug_text(request.source), request.sender.to_string(),
                     serial::float_debug(request.order), request.payload->debug_text());
}

}  // namespace kvq::sim
