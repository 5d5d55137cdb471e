#include "kvq/sim/payload_context.hpp"

#include "kvq/serial/codec.hpp"

namespace kvq::sim {

Result<GenericPayload> read_agent_payload(const serial::Value& value) {
  auto payload = serial::from_value<GenericPayload>(value);
  if (!payload)
    return std::unexpected(
        ErrorReport::msg(payload.error().text()).context("Generic request payload could not be parsed"));
  return std::move(*payload);
}

ErrorReport payload_value_error(const serial::Value& value, const serial::Error& error) {
  return ErrorReport::msg(error.text()).context("value: " + message_json(value));
}

}  // namespace kvq::sim
