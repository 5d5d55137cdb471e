/*
 * Builds the simulator's errors and renders them in three forms: a message for people, a
 * structured debug text, and a chain of causes. Each factory pairs a kind with the payload that
 * kind needs, and the renderers switch on the kind and then fetch that payload type. The pairing
 * is therefore the rule to keep: a std::get for a type the payload does not hold throws
 * std::bad_variant_access. A new kind needs a factory and a case in both switches.
 */
#include "kvq/sim/simulator_error.hpp"

#include <fmt/format.h>

#include "kvq/core/debug_text.hpp"
#include "kvq/serial/utf8.hpp"

namespace kvq::sim {
std::string EnvVarFailure::text() const {
  // The raw bytes matter only when the variable exists but is not valid Unicode; they pass through
  // a lossy UTF-8 conversion before being quoted.
  if (!invalid_unicode) return "environment variable not found";
  return "environment variable was not valid unicode: " + core::debug_quote(serial::utf8_lossy(raw));
}

namespace {

std::string failure_debug(const EnvVarFailure& failure) {
  if (!failure.invalid_unicode) return "NotPresent";
  return fmt::format("NotUnicode({})", core::debug_quote(serial::utf8_lossy(failure.raw)));
}

std::string report_debug(const core::ValidationReport& report) {
  std::string text = "Report { errors: [";
  const char* separator = "";
  for (const auto& entry : report.entries()) {
    fmt::format_to(std::back_inserter(text), "{}({}, {})", separator, core::debug_quote(entry.path.to_string()),
                   core::debug_quote(entry.message));
    separator = ", ";
  }
  return text + "] }";
}

// Uses the debug form of each report, so the plain message of a Generics error shows debug text
// for its parts too.
std::string reports_debug(const std::vector<ErrorReport>& errors) {
  std::string text = "[";
  const char* separator = "";
  for (const auto& error : errors) {
    text += separator + error.debug();
    separator = ", ";
  }
  return text + "]";
}

// A wrapped report's outermost message, or a chain carried whole.
std::string generic_text(const auto& payload) {
  const auto* whole = std::get_if<ErrorChain>(&payload);
  // With no chain present the payload must be an ErrorReport, or std::get throws.
  return whole ? whole->to_string() : std::get<ErrorReport>(payload).to_string();
}

// A lasting empty string, so that callers which return or choose a const reference have something
// to refer to when there is no text.
const std::string& no_text() {
  static const std::string empty;
  return empty;
}

}  // namespace

SimulatorError::SimulatorError(Kind kind, Payload payload) : kind_(kind), payload_(std::move(payload)) {}

SimulatorError::SimulatorError(const SimulatorError& other) = default;
// Being noexcept lets a std::vector of these errors move its elements when it grows instead of
// copying them.
SimulatorError::SimulatorError(SimulatorError&& other) noexcept = default;
SimulatorError& SimulatorError::operator=(const SimulatorError& other) = default;
SimulatorError& SimulatorError::operator=(SimulatorError&& other) noexcept = default;
SimulatorError::~SimulatorError() = default;

SimulatorError SimulatorError::environment_variable(std::string name, EnvVarFailure source) {
  return {Kind::EnvironmentVariable, EnvVar{std::move(name), std::move(source)}};
}
// The payload is merely default-constructed, since the renderers never read it for this kind;
// Proxy below does the same.
SimulatorError SimulatorError::under_range_block_retrieve() { return {Kind::UnderRangeBlockRetrieve, {}}; }
// Takes text already in debug form, which is why debug() prints it without quoting it again.
SimulatorError SimulatorError::pool_not_found(std::string asset_debug) {
  return {Kind::PoolNotFound, std::move(asset_debug)};
}
SimulatorError SimulatorError::io(std::string text) { return {Kind::IO, std::move(text)}; }
SimulatorError SimulatorError::async(std::string text) { return {Kind::Async, std::move(text)}; }
SimulatorError SimulatorError::connection(std::string text) { return {Kind::Connection, std::move(text)}; }
SimulatorError SimulatorError::generic(ErrorReport inner) { return {Kind::Generic, std::move(inner)}; }
// Wraps plain text in a report and hands it to the overload above. The ErrorChain overload keeps
// its chain as the payload instead, which to_chain() later relies on to recover the separate
// causes.
SimulatorError SimulatorError::generic(std::string text) { return generic(ErrorReport::msg(std::move(text))); }
SimulatorError SimulatorError::generic(ErrorChain inner) { return {Kind::Generic, std::move(inner)}; }
SimulatorError SimulatorError::generics(std::vector<ErrorReport> errors) { return {Kind::Generics, std::move(errors)}; }
SimulatorError SimulatorError::tessarul(std::string text) { return {Kind::Tessarul, std::move(text)}; }
SimulatorError SimulatorError::unvalidated_field(core::ValidationReport report) {
  return {Kind::UnvalidatedField, std::move(report)};
}
SimulatorError SimulatorError::proxy() { return {Kind::Proxy, {}}; }
SimulatorError SimulatorError::json(serial::Error error) { return {Kind::Json, std::move(error)}; }
SimulatorError SimulatorError::spot(ForeignError error) { return {Kind::Spot, std::move(error)}; }
SimulatorError SimulatorError::unknown_agent(std::string name) { return {Kind::UnknownAgent, std::move(name)}; }
SimulatorError SimulatorError::invalid_timestamp(std::int64_t seconds) { return {Kind::InvalidTimeStamp, seconds}; }

// For any kind but Generics this refers to a shared empty list, so callers can loop without
// checking the kind. For Generics the reference points into this error and must not outlive it.
const std::vector<ErrorReport>& SimulatorError::errors() const noexcept {
  static const std::vector<ErrorReport> none;
  const auto* errors = std::get_if<std::vector<ErrorReport>>(&payload_);
  return errors != nullptr ? *errors : none;
}

std::string SimulatorError::to_string() const {
  // The explicit reference return type avoids copying the string. A payload that is not a string
  // yields empty text here, unlike quoted() in debug(), which would throw.
  const auto text = [&]() -> const std::string& {
    const auto* s = std::get_if<std::string>(&payload_);
    return s != nullptr ? *s : no_text();
  };
  switch (kind_) {
    case Kind::EnvironmentVariable: {
      const auto& env = std::get<EnvVar>(payload_);
      return fmt::format("Environment variable {}: {}", env.name, env.source.text());
    }
    case Kind::UnderRangeBlockRetrieve: return "Cannot retrieve block info before first known block";
    case Kind::PoolNotFound: return "Pool not found: " + text();
    case Kind::IO: return "IO: " + text();
    case Kind::Async: return "Async: " + text();
    case Kind::Connection: return "Connection error: " + text();
    case Kind::Generic: return "Generic error: " + generic_text(payload_);
    case Kind::Generics: return "Generic errors: " + reports_debug(errors());
    case Kind::Tessarul: return "Tessarul error: " + text();
    case Kind::UnvalidatedField:
      return "Unvalidated field in report: " + report_debug(std::get<core::ValidationReport>(payload_));
    case Kind::Proxy: return "Proxy error";
    case Kind::Json: return "JSON error: " + std::get<serial::Error>(payload_).text();
    case Kind::Spot: {
      // Only the first message of the foreign chain is shown, and an empty chain leaves just the
      // prefix; debug() prints the error's separate debug text.
      const auto& chain = std::get<ForeignError>(payload_).chain;
      return "Spot error: " + (chain.empty() ? no_text() : chain.front());
    }
    case Kind::UnknownAgent: return "Unknown agent: " + text();
    case Kind::InvalidTimeStamp: return fmt::format("Invalid timestamp: {}", std::get<std::int64_t>(payload_));
  }
  // Reached only if the kind matches none of the cases; the result is then empty text.
  return {};
}

std::string SimulatorError::debug() const {
  // A lambda, so the payload is fetched only in the cases that call it; fetching it up front would
  // throw for kinds that hold no string.
  const auto quoted = [&] { return core::debug_quote(std::get<std::string>(payload_)); };
  switch (kind_) {
    case Kind::EnvironmentVariable: {
      const auto& env = std::get<EnvVar>(payload_);
      return fmt::format("EnvironmentVariable {{ source: {}, name: {} }}", failure_debug(env.source),
                         core::debug_quote(env.name));
    }
    case Kind::UnderRangeBlockRetrieve: return "UnderRangeBlockRetrieve";
    case Kind::PoolNotFound: return fmt::format("PoolNotFound({})", std::get<std::string>(payload_));
    case Kind::IO: return fmt::format("IO({})", quoted());
    case Kind::Async: return fmt::format("Async({})", quoted());
    case Kind::Connection: return fmt::format("Connection({})", quoted());
    case Kind::Generic: {
      const auto* whole = std::get_if<ErrorChain>(&payload_);
      // A chain has its ordinary text placed in the parentheses, while a report gives its debug
      // form.
      return fmt::format("Generic({})", whole ? whole->to_string() : std::get<ErrorReport>(payload_).debug());
    }
    case Kind::Generics: return fmt::format("Generics({})", reports_debug(errors()));
    case Kind::Tessarul: return fmt::format("Tessarul({})", quoted());
    case Kind::UnvalidatedField:
      return fmt::format("UnvalidatedField({})", report_debug(std::get<core::ValidationReport>(payload_)));
    case Kind::Proxy: return "Proxy";
    case Kind::Json: return fmt::format("Json({})", core::debug_quote(std::get<serial::Error>(payload_).text()));
    case Kind::Spot: return fmt::format("Spot({})", std::get<ForeignError>(payload_).debug);
    case Kind::UnknownAgent: return fmt::format("UnknownAgent({})", quoted());
    case Kind::InvalidTimeStamp: return fmt::format("InvalidTimeStamp({})", std::get<std::int64_t>(payload_));
  }
  return {};
}

ErrorChain SimulatorError::to_chain() const {
  // Only a Generic error holding a whole chain keeps its causes apart. Everything else, including
  // a Generic error around a report, becomes a chain of the single message from to_string().
  const auto* whole = kind_ == Kind::Generic ? std::get_if<ErrorChain>(&payload_) : nullptr;
  if (whole == nullptr) return ErrorChain(to_string());
  const std::vector<std::string>& messages = whole->messages();
  // The prefix goes on the outermost message alone: messages "a", "b", "c" become "Generic error:
  // a" caused by "b" and "c". front() requires the stored chain to have at least one message.
  ErrorChain chain("Generic error: " + messages.front());
  for (std::size_t i = 1; i < messages.size(); ++i) chain.caused_by(messages[i]);
  return chain;
}

}  // namespace kvq::sim
