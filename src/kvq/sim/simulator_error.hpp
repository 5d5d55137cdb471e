#pragma once
// The engine's errors with a fixed kind. Each variant prints a fixed message with its
// payload behind it; the debug form names the variant and its payload.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "kvq/core/validation.hpp"
#include "kvq/serial/error.hpp"
#include "kvq/sim/error_report.hpp"

namespace kvq::sim {

// Why an environment variable could not be read: it is not set, or its raw value is
// not valid Unicode (kept as its bytes).
struct EnvVarFailure {
  static EnvVarFailure not_present() { return {}; }
  static EnvVarFailure not_unicode(std::string raw) { return {true, std::move(raw)}; }

  // "environment variable not found", or "environment variable was not valid
  // unicode: " and the raw value quoted.
  std::string text() const;

  bool invalid_unicode = false;
  std::string raw;
};

class SimulatorError {
 public:
  enum class Kind : std::uint8_t {
    EnvironmentVariable,
    UnderRangeBlockRetrieve,
    PoolNotFound,
    IO,
    Async,
    Connection,
    Generic,
    Generics,
    Tessarul,
    UnvalidatedField,
    Proxy,
    Json,
    Spot,
    UnknownAgent,
    InvalidTimeStamp,
  };

  static SimulatorError environment_variable(std::string name, EnvVarFailure source);
  static SimulatorError under_range_block_retrieve();
  // The pool's asset record in its debug form ("Asset { address: … }"), made by the
  // market-data layer that owns the record.
  static SimulatorError pool_not_found(std::string asset_debug);
  static SimulatorError io(std::string text);
  static SimulatorError async(std::string text);
  static SimulatorError connection(std::string text);
  static SimulatorError generic(ErrorReport inner);
  static SimulatorError generic(std::string text);
  // A chain of a component above the engine core (the market-data layer's) carried
  // whole: it prints "Generic error: " and every message joined by ": ", since the
  // outermost one alone ("Failed to send request") does not say what failed.
  static SimulatorError generic(ErrorChain inner);
  static SimulatorError generics(std::vector<ErrorReport> errors);
  static SimulatorError tessarul(std::string text);
  static SimulatorError unvalidated_field(core::ValidationReport report);
  static SimulatorError proxy();
  static SimulatorError json(serial::Error error);
  static SimulatorError spot(ForeignError error);
  static SimulatorError unknown_agent(std::string name);
  static SimulatorError invalid_timestamp(std::int64_t seconds);

  // Copied, moved and destroyed out of line: the payload's variant then compiles its
  // copies and moves once, not in every source that passes an error on.
  SimulatorError(const SimulatorError& other);
  SimulatorError(SimulatorError&& other) noexcept;
  SimulatorError& operator=(const SimulatorError& other);
  SimulatorError& operator=(SimulatorError&& other) noexcept;
  ~SimulatorError();

  Kind kind() const noexcept { return kind_; }
  // The message of the variant, payload included.
  std::string to_string() const;
  // "UnderRangeBlockRetrieve", "Generic(…)", "EnvironmentVariable { source: …, name: … }" …
  std::string debug() const;
  // The message as a chain of the same text: the messages of a chain carried whole
  // (`generic(ErrorChain)`) stay links of their own, the first one behind "Generic
  // error: "; every other error is one message.
  ErrorChain to_chain() const;

  // The errors gathered by `Generics`; empty for every other variant.
  const std::vector<ErrorReport>& errors() const noexcept;

 private:
  struct EnvVar {
    std::string name;
    EnvVarFailure source;
  };
  using Payload = std::variant<std::monostate, std::string, std::int64_t, EnvVar, ErrorReport, std::vector<ErrorReport>,
                               ForeignError, core::ValidationReport, serial::Error, ErrorChain>;

  // Out of line, as the copies and moves above.
  SimulatorError(Kind kind, Payload payload);

  Kind kind_;
  Payload payload_;
};

}  // namespace kvq::sim
