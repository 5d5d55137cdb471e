#pragma once
// A transaction request: one action that one wallet asks one protocol to perform.
#include <string>
#include <utility>
#include <variant>

#include "kvq/core/arc_str.hpp"
#include "kvq/core/eth_address.hpp"
#include "kvq/core/identifier.hpp"
#include "kvq/sim/tx_request_payload.hpp"

namespace kvq::sim {

struct TxRequest {
  // `payload` must not be null.
  TxRequest(core::IdentifierOrAddr protocol, core::ArcStr source, core::EthAddr sender, double order,
            TxRequestPayloadPtr payload);
  // A copy holds a clone of the payload.
  TxRequest(const TxRequest& other);
  TxRequest& operator=(const TxRequest& other);
  TxRequest(TxRequest&&) noexcept = default;
  TxRequest& operator=(TxRequest&&) noexcept = default;
  ~TxRequest() = default;

  core::IdentifierOrAddr protocol;  // the protocol that executes the request
  core::ArcStr source;              // who made it (an agent's name, a generator's id), for messages
  core::EthAddr sender;             // the wallet it acts for
  double order;                     // smaller executes first within a block
  TxRequestPayloadPtr payload;
};

// `TxRequest { protocol: Identifier("pool"), source: ArcStr("alice"), sender: EthAddr(0x..),
// order: 1.0, payload: ... }`, the payload by its own debug text.
std::string debug_string(const TxRequest& request);
// `Identifier("pool")` or `Address("0xAbC...")`, the address as written.
std::string debug_string(const core::IdentifierOrAddr& id);

// A request whose payload a protocol has recognised as its own type P.
template <class P>
struct TypedTxRequest {
  core::IdentifierOrAddr protocol;
  core::ArcStr source;
  core::EthAddr sender;
  double order;
  P payload;
};

// The request with its payload moved out of the box as a P when the payload is a P;
// otherwise the request unchanged, payload still boxed.
template <class P>
std::variant<TypedTxRequest<P>, TxRequest> downcast_payload(TxRequest&& request) {
  P* typed = request.payload->as<P>();
  if (typed == nullptr) return std::move(request);
  return TypedTxRequest<P>{std::move(request.protocol), std::move(request.source), request.sender, request.order,
                           std::move(*typed)};
}

}  // namespace kvq::sim
