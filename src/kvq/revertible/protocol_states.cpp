#include "kvq/revertible/protocol_states.hpp"

#include <cstddef>
#include <optional>

namespace kvq::revertible {

const ProtocolState& protocol_state(const ProtocolStates& states, const core::IdentifierOrAddr& id) {
  const ProtocolStatePtr* state = states.find(id);
  if (state == nullptr) panic(stop_text::kMissingProtocolState);
  return **state;
}

ProtocolStateMut protocol_state_mut(const ProtocolStatesView& states, const core::IdentifierOrAddr& id) {
  const ProtocolStatePtr* state = states.find(id);
  if (state == nullptr) panic(stop_text::kMissingProtocolState);
  return ProtocolStateMut(id, **state, states);
}

ProtocolStateMut protocol_state_mut(const ProtocolStatesView& states, const core::IdentifierOrAddr& id,
                                    std::size_t& at) {
  const ProtocolStates& map = states.get();
  const std::optional<std::size_t> found = map.position(id, at);
  if (!found) panic(stop_text::kMissingProtocolState);
  at = *found;
  return ProtocolStateMut(id, *(map.begin() + static_cast<std::ptrdiff_t>(at))->second, states);
}

}  // namespace kvq::revertible
