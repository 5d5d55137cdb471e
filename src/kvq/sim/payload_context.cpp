/*
 * Reads payload values and turns reading errors into reports that name the value at fault, either
 * by its document path or by its JSON text.
 */
#include "kvq/sim/payload_context.hpp"

#include <fmt/format.h>

#include <string>

#include "kvq/serial/codec.hpp"

namespace kvq::sim {

Result<GenericPayload> read_agent_payload(const serial::Value& value, std::string_view place) {
  auto payload = serial::from_value<GenericPayload>(value);
  if (!payload) {
    // The payload's fields are its name and its args: a path of at most that one step.
    const serial::Error& e = payload.error();
    // An empty path means the value itself was wrong, so `place` stands alone; otherwise the
    // failing field is appended, as in ".args".
    const std::string field = e.path().empty() ? std::string() : "." + e.path().front().name;
    // Errors that carry no expectation of their own get this general one.
    const std::string_view expected = e.expected() ? e.expected().what : "an action, a map of its name and args";
    return std::unexpected(ErrorReport::msg(e.text())
                               .context("Generic request payload could not be parsed")
                               .context(fmt::format("{}{}: expected {}", place, field, expected)));
  }
  return std::move(*payload);
}

ErrorReport payload_value_error(const serial::Value& value, const serial::Error& error) {
  return ErrorReport::msg(error.text()).context("value: " + message_json(value));
}

}  // namespace kvq::sim
