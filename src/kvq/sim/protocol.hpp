#pragma once
// A protocol the engine executes requests against: the native pool, or a binding to a
// user's Python object. Protocols live in the shared state's protocol table under
// their ids; their mutable state lives beside them, in the protocol-state table, so
// that every change to it goes through a request's change log.
//
// In documents a protocol is a one-member map from its type tag to its body, read
// through the registry of the "Protocol" interface; every protocol type registers its
// tag and body reader at start-up, before the first read.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kvq/base/downcast.hpp"
#include "kvq/core/arc_str.hpp"
#include "kvq/core/eth_address.hpp"
#include "kvq/core/identifier.hpp"
#include "kvq/revertible/protocol_state.hpp"
#include "kvq/serial/codec.hpp"
#include "kvq/serial/tag_registry.hpp"
#include "kvq/sim/action_judge.hpp"
#include "kvq/sim/engine_context.hpp"
#include "kvq/sim/error_report.hpp"
#include "kvq/sim/simulation_time.hpp"
#include "kvq/sim/tx_request.hpp"

namespace kvq::sim {

class Observable;

class Protocol : public Downcast<Protocol> {
 public:
  virtual ~Protocol() = default;

  virtual std::unique_ptr<Protocol> clone() const = 0;
  // The protocol's metrics, when it has any.
  virtual const Observable* as_observable() const { return nullptr; }
  virtual Observable* as_observable() { return nullptr; }
  virtual std::string debug_text() const = 0;

  virtual const core::IdentifierOrAddr& id() const = 0;
  // The state the protocol starts from, stored in the protocol-state table under `id()`.
  virtual revertible::ProtocolStatePtr initial_state() const = 0;
  // Turns an agent action's payload value ({"name": ..., "args": ...}) into a complete
  // request to this protocol, or into no request (the action is left out).
  virtual Result<std::optional<TxRequest>> build_payload(const core::ArcStr& source, const core::EthAddr& sender,
                                                         const serial::Value& payload) const = 0;
  // Whether `execute` reads a generic payload ({name, args}) through its JSON value.
  // Agents are built before the protocols that document factories add, so their
  // actions aimed at such a protocol start generic; one that cannot read them has
  // them built by `build_payload` once it is registered.
  virtual bool executes_generic_payloads() const { return true; }
  // The judge of a document's actions on this protocol, from its starting state; none
  // for a protocol whose actions only a run can judge.
  virtual std::unique_ptr<ActionJudge> action_judge() const { return nullptr; }
  // Executes one request. Every change goes through `state`, whose change logs undo
  // them all when this returns an error or throws. The request stays the caller's: one
  // an interrupt stops is executed again from it, so nothing here may change it.
  virtual Result<void> execute(const ClockReading& clock, SharedStateCtx& state, const TxRequest& request) = 0;
  // The label of the position `request` opens, when it opens a labelled one; none for
  // any other request. Asked only of a request that failed, so that an error of reading
  // that position later can say why it does not exist.
  virtual std::optional<core::ArcStr> labelled_position(const TxRequest& /*request*/) const { return std::nullopt; }

  virtual std::string_view type_tag() const = 0;
  virtual serial::Value write_body(const serial::WriteContext& w) const = 0;
};

using ProtocolPtr = std::unique_ptr<Protocol>;
using ProtocolRegistry = serial::TagRegistry<ProtocolPtr>;

// The process-wide registry.
ProtocolRegistry& protocol_registry();

}  // namespace kvq::sim

namespace kvq::serial {

template <>
struct Codec<sim::ProtocolPtr> : TaggedCodec<sim::ProtocolPtr, &sim::protocol_registry> {};

}  // namespace kvq::serial
