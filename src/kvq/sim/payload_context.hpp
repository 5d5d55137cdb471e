#pragma once
// Reading payload values with the context that tells the user which value failed.
#include <expected>
#include <string_view>
#include <utility>

#include "kvq/serial/error.hpp"
#include "kvq/serial/value.hpp"
#include "kvq/sim/error_report.hpp"
#include "kvq/sim/generic_payload.hpp"

namespace kvq::sim {

// An agent action's configured payload value read as a generic payload; a failure
// reads "Generic request payload could not be parsed", caused by the reading error,
// under the field's document path below `place` (the action's) and what it expected.
Result<GenericPayload> read_agent_payload(const serial::Value& value, std::string_view place);

// The reading error of a payload value, under the context "value: {compact JSON of the value}".
ErrorReport payload_value_error(const serial::Value& value, const serial::Error& error);

// A protocol's reading of a payload value into its own payload type: the result
// unchanged on success, the error with the value's context on failure.
template <class T>
Result<T> with_payload_context(const serial::Value& value, std::expected<T, serial::Error> read) {
  if (!read) return std::unexpected(payload_value_error(value, read.error()));
  return std::move(*read);
}

}  // namespace kvq::sim
