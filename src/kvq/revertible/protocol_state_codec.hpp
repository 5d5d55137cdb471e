#pragma once
// Protocol states in documents: a one-member map from the state's type tag to its body,
// read through the registry of the "ProtocolState" interface.
//
// Every state type registers its tag and body reader at start-up, before the first read:
//   protocol_state_registry().add("UniswapV3State", &read_pool_state);
#include <expected>

#include "kvq/revertible/protocol_state.hpp"
#include "kvq/serial/codec.hpp"
#include "kvq/serial/tag_registry.hpp"

namespace kvq::revertible {

using ProtocolStateRegistry = serial::TagRegistry<ProtocolStatePtr>;

// The process-wide registry.
ProtocolStateRegistry& protocol_state_registry();

// Registers the states defined here ("EmptyState", body null).
std::expected<void, serial::Error> register_builtin_protocol_states(ProtocolStateRegistry& registry);

}  // namespace kvq::revertible

namespace kvq::serial {

template <>
struct Codec<revertible::ProtocolStatePtr>
    : TaggedCodec<revertible::ProtocolStatePtr, &revertible::protocol_state_registry> {};

}  // namespace kvq::serial
