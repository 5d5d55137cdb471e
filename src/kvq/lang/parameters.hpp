#pragma once
// What a simulation's expressions are resolved against: the field registry, the
// user's custom functions and the start date. `Parameters` is open while the
// simulator is built (protocols register parsers, the spot oracle's tokens go into
// the reserved scopes' whitelists); `seal` turns it into the read-only
// `SealedParameters` that conditions are checked and evaluated against.
//
// The signature is a consistency tag, not a proof of authenticity: it tells a
// condition that it meets the parameters it was checked against (same start date,
// same custom functions), so that a mix-up is refused instead of evaluated
// wrongly. Anyone can compute it; nothing trusts a document because its
// signature matches, and a document read back keeps the signature it holds.
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kvq/fields/protocol_parser_config.hpp"
#include "kvq/fields/simulation_field.hpp"
#include "kvq/fields/simulator_registry.hpp"
#include "kvq/lang/custom_function_table.hpp"
#include "kvq/lang/field_parse_error.hpp"
#include "kvq/lang/lang_error.hpp"
#include "kvq/serial/record_desc.hpp"
#include "kvq/serial/value.hpp"
#include "kvq/sim/utc_time.hpp"

namespace kvq::lang {

// SipHash-1-3 under fixed keys of the start date and the custom functions in
// byte-wise name order; the registry does not enter it.
struct Signature {
  std::uint64_t value = 0;
  friend bool operator==(const Signature&, const Signature&) = default;
  // Upper-case hexadecimal, right-aligned in 16 characters padded with blanks.
  std::string to_string() const;
};

inline constexpr std::string_view kInvalidSignature = "Invalid parameter signature; parameters could be corrupted";

// "Cannot add {kind} with reserved word '{name}'" for "all", "variables" and
// "common" (letter case as written). `kind` is the protocol's name and " protocol".
std::expected<void, LangError> check_reserved_word(std::string_view name, std::string_view kind);

class SealedParameters;

// The table's entries in byte-wise name order.
std::vector<const CustomFunctions::value_type*> functions_by_name(const CustomFunctions& functions);

class Parameters {
 public:
  // No custom functions; the global field parser and the reserved scopes "all",
  // "variables" and "common" with empty whitelists.
  explicit Parameters(sim::UtcTime start_date);
  // As read back from a document.
  Parameters(sim::UtcTime start_date, CustomFunctions custom_functions, fields::SimulatorRegistry registry);
  Parameters(sim::UtcTime start_date, std::unique_ptr<const CustomFunctions> custom_functions,
             fields::SimulatorRegistry registry);
  Parameters(Parameters&&) noexcept = default;
  Parameters& operator=(Parameters&&) noexcept = default;

  sim::UtcTime start_date() const noexcept { return start_date_; }
  const CustomFunctions& custom_functions() const noexcept { return *custom_functions_; }
  // Null when there is none of that name.
  const CustomFunction* custom_function(std::string_view name) const;
  const fields::SimulatorRegistry& registry() const noexcept { return registry_; }
  // For the build's registrations (parsers of natively simulated protocols, agents).
  fields::SimulatorRegistry& registry() noexcept { return registry_; }

  // Registers the configuration's two parsers, built with `component_values`,
  // under its singleton name when it has one, else under `name`. Fails on a
  // reserved name, a parser that cannot be built, a name that is neither an
  // identifier nor an address, or one already registered; the parameters are
  // then unchanged.
  std::expected<void, LangError> add_protocol_config(const fields::ProtocolParserConfig& config, std::string_view name,
                                                     std::span<const serial::Value> component_values);

  // Appends the tokens not yet listed to the whitelists of the "all" scope's agent
  // parser and of the "common" scope's parser (positions never move).
  std::expected<void, LangError> install_tokens(std::span<const std::string_view> tokens);

  // The canonical text of a field from this registry.
  std::expected<std::string, fields::RenderError> field_name(const fields::SimulationField& field) const;

  Signature signature() const;
  SealedParameters seal() &&;

 private:
  friend struct serial::Description<Parameters>;
  sim::UtcTime start_date_;
  // Held apart so that moving the parameters never moves the table.
  std::unique_ptr<const CustomFunctions> custom_functions_;
  fields::SimulatorRegistry registry_;
};

// Read-only from sealing on; copies share the parameters.
class SealedParameters {
 public:
  // The signature is taken as given (a document's stored one is not recomputed).
  SealedParameters(Parameters internal, Signature signature);
  SealedParameters(std::shared_ptr<const Parameters> internal, Signature signature);

  const Parameters& internal() const noexcept { return *internal_; }
  Signature signature() const noexcept { return signature_; }
  const fields::SimulatorRegistry& registry() const noexcept { return internal_->registry(); }
  const CustomFunction* custom_function(std::string_view name) const { return internal_->custom_function(name); }
  std::expected<std::string, fields::RenderError> field_name(const fields::SimulationField& field) const {
    return internal_->field_name(field);
  }

  // A composed field name resolved in the registry: `InvalidIdentifier` when the
  // text is no composed name, `BadIdentifier` with the registry's refusal.
  std::expected<fields::SimulationField, FieldParseError> parse_field(std::string_view text) const;

  // Succeeds when `recorded` is this signature, else fails with kInvalidSignature.
  std::expected<void, LangError> check_signature(Signature recorded) const {
    if (recorded == signature_) [[likely]]
      return {};
    return signature_mismatch();
  }

 private:
  // The failed check whole, out of line: converting an error to it would compile the
  // error's variant moves in every source that includes this.
  static std::expected<void, LangError> signature_mismatch();

  friend struct serial::Description<SealedParameters>;
  std::shared_ptr<const Parameters> internal_;
  Signature signature_;
};

}  // namespace kvq::lang
