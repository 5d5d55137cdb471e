#pragma once
// The shared state as a protocol or an observable sees it. The engine owns the shared
// state and builds these views around it: a `SharedStateCtx` for one request, whose
// address book and protocol states change only through the request's change logs (so
// a failed request is undone completely) while everything else is lent read-only; a
// `SharedStateRef` for one observation. Neither outlives the call it is made for.
#include <string>

#include "kvq/revertible/insertion_map.hpp"
#include "kvq/revertible/protocol_states.hpp"
#include "kvq/sim/address_book.hpp"
#include "kvq/sim/engine_context.hpp"
#include "kvq/sim/protocol.hpp"

namespace kvq::sim {

// The protocols of a simulation under their ids.
using Protocols = revertible::InsertionMap<core::IdentifierOrAddr, ProtocolPtr>;

struct SharedStateCtx {
  AddressBookView address_book;
  revertible::ProtocolStatesView protocol_states;
  const Protocols& protocols;
  const market_data::StateRuntime& runtime;
  const market_data::TessarulDataSource* tessarul_client;  // none without market data
  const lang::SealedParameters& parameters;
  // The oracle as a request reads it: the numeraire and the spots at a block.
  const fields::SpotPrices& spot_oracle;
  // Where a protocol says why a request it ran took nothing (a burn of a range its owner
  // holds nothing in), so that the run counts it as an action that did not run; none when
  // nobody asks.
  std::string* took_nothing = nullptr;

  // A protocol's own state, its changes recorded under its id (which must outlive the
  // result); a protocol without a state stops the run.
  revertible::ProtocolStateMut protocol_state_mut(const core::IdentifierOrAddr& id) const {
    return revertible::protocol_state_mut(protocol_states, id);
  }
  revertible::ProtocolStateMut protocol_state_mut(core::IdentifierOrAddr&& id) const = delete;
};

struct SharedStateRef {
  const AddressBook& address_book;
  const revertible::ProtocolStates& protocol_states;
  const Protocols& protocols;
  const market_data::StateRuntime& runtime;
  const market_data::TessarulDataSource* tessarul_client;  // none without market data
  const lang::SealedParameters& parameters;
  // The oracle as observations read it: the numeraire and the spots at a block.
  const fields::SpotPrices& spot_oracle;

  const revertible::ProtocolState& protocol_state(const core::IdentifierOrAddr& id) const {
    return revertible::protocol_state(protocol_states, id);
  }
};

}  // namespace kvq::sim
