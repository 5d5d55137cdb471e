/*
 * Finds a protocol's state by id, for reading or for recorded writing; each lookup stops the run
 * when the id has no entry.
 */
#include "kvq/revertible/protocol_states.hpp"

#include <cstddef>
#include <optional>

namespace kvq::revertible {

const ProtocolState& protocol_state(const ProtocolStates& states, const core::IdentifierOrAddr& id) {
  const ProtocolStatePtr* state = states.find(id);
  if (state == nullptr) panic(stop_text::kMissingProtocolState);
  // The first dereference gives the map's owning pointer, the second the state itself, so removing
  // the entry ends the reference.
  return **state;
}

ProtocolStateMut protocol_state_mut(const ProtocolStatesView& states, const core::IdentifierOrAddr& id) {
  const ProtocolStatePtr* state = states.find(id);
  if (state == nullptr) panic(stop_text::kMissingProtocolState);
  return ProtocolStateMut(id, **state, states);
}

ProtocolStateMut protocol_state_mut(const ProtocolStatesView& states, const core::IdentifierOrAddr& id,
                                    std::size_t& at) {
  const ProtocolStatePtr* state = states.get().find(id, at);
  if (state == nullptr) panic(stop_text::kMissingProtocolState);
  // The result copies the view but keeps only the address of `id`.
  return ProtocolStateMut(id, **state, states);
}

}  // namespace kvq::revertible
