#pragma once
// The agents inside a saved simulator, each record a map with its keys in this order
// (or an array of the values in the same order):
//   CoreObservables {"agents": [Agent, ...]}
//   Agent           {"name", "wallet": "0x" + 40 lower-case hex digits, "tokens", "events"}
//   AgentEvent      {"name", "execute_at", "repeat": n | null, "actions", "expected_data"}
//   AgentAction     {"name", "condition": {"Uninit": text} | {"Init": ...} | null, "request"}
// Every key is written. Reading skips unknown keys and reports the first missing field
// in the order above; a missing "repeat" or "condition" reads as none (in the array
// form every position is needed). Nothing is looked up while reading.
#include "kvq/engine/agents/agent.hpp"
#include "kvq/engine/agents/core_observables.hpp"
#include "kvq/serial/codec.hpp"

namespace kvq::serial {

template <>
struct Codec<engine::AgentAction> : DeclaredRecord<engine::AgentAction> {};
template <>
struct Codec<engine::AgentEvent> : DeclaredRecord<engine::AgentEvent> {};
template <>
struct Codec<engine::Agent> : DeclaredRecord<engine::Agent> {};
template <>
struct Codec<engine::CoreObservables> : DeclaredRecord<engine::CoreObservables> {};

}  // namespace kvq::serial

namespace kvq::engine {

// Registers "CoreObservables" and "Agent" with the generators' tag registry, once;
// call it at start-up, before the first simulator is read.
void register_agent_generators();

}  // namespace kvq::engine
