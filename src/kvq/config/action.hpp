#pragma once
// The steps of an agent's events. An action names the protocol it calls, may be
// guarded by a condition of the expression language, and carries every key it
// does not list itself as its payload: a JSON object with its keys in byte order
// at every level (a repeated key keeps its last value), which the protocol turns
// into a transaction request when the simulator is built.
#include <expected>
#include <optional>
#include <vector>

#include "kvq/core/arc_str.hpp"
#include "kvq/core/identifier.hpp"
#include "kvq/serial/codec.hpp"

namespace kvq::config {

// A named value of any JSON kind.
struct CustomVariable {
  core::ArcStr name;
  serial::Value value;
  friend bool operator==(const CustomVariable&, const CustomVariable&) = default;
};

struct Action {
  core::Identifier action_name;
  std::optional<core::ArcStr> condition;  // text, parsed when the simulator is built
  core::IdentifierOrAddr protocol_id;
  std::vector<CustomVariable> custom_variables;
  serial::Value payload = serial::Value::object();
  friend bool operator==(const Action&, const Action&) = default;
};

}  // namespace kvq::config

namespace kvq::serial {

// {"name": ..., "value": ...} with other keys skipped, or [name, value].
template <>
struct Codec<config::CustomVariable> : DeclaredRecord<config::CustomVariable> {};

// A map only. "action_name" must be an identifier and "protocol_id" an identifier
// or an address; both are required. "condition" null is no condition. Payload keys
// must be text at every level. Written with the payload's keys after the four
// listed ones.
template <>
struct Codec<config::Action> {
  static std::expected<config::Action, Error> read(Reader& r);
  static Value write(const config::Action& x, const WriteContext& w);
};

}  // namespace kvq::serial
