/*
 * Provides the registry through which protocol states are read by tag, and adds the empty state's
 * reader to whichever registry is passed.
 */
#include "kvq/revertible/protocol_state_codec.hpp"

#include "kvq/base/try.hpp"
#include "kvq/revertible/empty_state.hpp"

namespace kvq::revertible {

ProtocolStateRegistry& protocol_state_registry() {
  // Built on the first call, so registrations run during static initialisation still find it
  // constructed.
  static ProtocolStateRegistry registry("ProtocolState");
  return registry;
}

std::expected<void, serial::Error> register_builtin_protocol_states(ProtocolStateRegistry& registry) {
  return registry.add(EmptyState::kTag, [](serial::Reader& body) -> std::expected<ProtocolStatePtr, serial::Error> {
    KVQ_TRY(serial::read_unit(body, "unit struct EmptyState"));
    return std::make_unique<EmptyState>();
  });
}

}  // namespace kvq::revertible
