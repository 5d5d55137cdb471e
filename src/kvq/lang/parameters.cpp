/*
 * Gathers what expressions are resolved against, then freezes it under a signature. While a
 * Parameters is open, protocols and tokens go into its registry; the custom functions are given at
 * construction. Sealing signs the start date and the functions, then moves the whole into shared
 * read-only storage, against which SealedParameters resolves field names. Failures of the registry
 * and the parsers are wrapped as LangError or FieldParseError on the way out.
 */
#include "kvq/lang/parameters.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "kvq/core/composed_identifier.hpp"
#include "kvq/core/siphash.hpp"
#include "kvq/fields/config_field_parser.hpp"
#include "kvq/fields/reserved_scopes.hpp"
#include "kvq/lang/syntax_tree_codec.hpp"
#include "kvq/serial/io.hpp"

namespace kvq::lang {

namespace {

// Fixed, so that equal parameters sign alike in every process.
constexpr std::uint64_t kSignatureKey0 = 0x6b76712d70617261;  // "kvq-para"
constexpr std::uint64_t kSignatureKey1 = 0x6d65746572732d31;  // "meters-1"

// The length keeps neighbouring texts apart: without it "ab" then "c" would hash the same bytes as
// "a" then "bc".
void write_text(core::SipHasher13& h, std::string_view text) {
  h.write_u64(text.size());
  h.write(text);
}

}  // namespace

// Returns pointers into the table, so no function is copied, but they hold only while that table
// lives unchanged. Sorting frees callers from the table's own iteration order.
std::vector<const CustomFunctions::value_type*> functions_by_name(const CustomFunctions& functions) {
  std::vector<const CustomFunctions::value_type*> sorted;
  sorted.reserve(functions.size());
  for (const auto& entry : functions) sorted.push_back(&entry);
  std::ranges::sort(sorted, {}, [](const auto* entry) -> std::string_view { return entry->first; });
  return sorted;
}

// A value of 0xAB gives fourteen blanks and then "AB"; the padding is not zeros.
std::string Signature::to_string() const { return fmt::format("{:>16X}", value); }

std::expected<void, LangError> check_reserved_word(std::string_view name, std::string_view kind) {
  if (fields::is_reserved_scope(name))
    return std::unexpected(LangError(fmt::format("Cannot add {} with reserved word '{}'", kind, name)));
  return {};
}

Parameters::Parameters(sim::UtcTime start_date)
    : start_date_(start_date),
      custom_functions_(std::make_unique<const CustomFunctions>()),
      registry_(fields::registry_with_reserved_scopes()) {}

Parameters::Parameters(sim::UtcTime start_date, CustomFunctions custom_functions, fields::SimulatorRegistry registry)
    : Parameters(start_date, std::make_unique<const CustomFunctions>(std::move(custom_functions)),
                 std::move(registry)) {}

Parameters::Parameters(sim::UtcTime start_date, std::unique_ptr<const CustomFunctions> custom_functions,
                       fields::SimulatorRegistry registry)
    : start_date_(start_date), custom_functions_(std::move(custom_functions)), registry_(std::move(registry)) {}

// The pointer leads into the heap-held table, so it survives a move of the Parameters but not the
// table's destruction.
const CustomFunction* Parameters::custom_function(std::string_view name) const {
  const auto it = custom_functions_->find(std::string(name));
  return it == custom_functions_->end() ? nullptr : &it->second;
}

std::expected<void, LangError> Parameters::add_protocol_config(const fields::ProtocolParserConfig& config,
                                                               std::string_view name,
                                                               std::span<const serial::Value> component_values) {
  // The reserved-word check runs on the name that will be registered, so a singleton's own name is
  // tested and the passed name plays no part.
  const std::string_view registered = config.singleton_name().value_or(name);
  if (auto free = check_reserved_word(registered, config.name() + " protocol"); !free) return free;
  // Both parsers are built before the registry is touched, so a failure here leaves nothing half
  // registered.
  auto parsers = fields::ConfigFieldParser::from_config(config, component_values);
  if (!parsers) return std::unexpected(LangError(parsers.error().to_string(), parsers.error().causes()));
  auto added =
      registry_.add_protocol(registered, std::make_unique<fields::ConfigFieldParser>(std::move(parsers->first)),
                             std::make_unique<fields::ConfigFieldParser>(std::move(parsers->second)));
  if (!added) return std::unexpected(LangError(added.error().to_string()));
  return {};
}

std::expected<void, LangError> Parameters::install_tokens(std::span<const std::string_view> tokens) {
  if (auto done = fields::extend_whitelists(registry_, tokens); !done) return std::unexpected(LangError(done.error()));
  return {};
}

std::expected<std::string, fields::RenderError> Parameters::field_name(const fields::SimulationField& field) const {
  return registry_.field_name(field);
}

// The start date as nanoseconds, the number of functions, then each function's
// name and its document form, both length-prefixed, in byte-wise name order.
Signature Parameters::signature() const {
  // Equal tables must feed the hash in the same order, since its result depends on the sequence of
  // bytes.
  const auto sorted = functions_by_name(*custom_functions_);

  core::SipHasher13 h(kSignatureKey0, kSignatureKey1);
  h.write_u64(static_cast<std::uint64_t>(start_date_.time_since_epoch().count()));
  h.write_u64(sorted.size());
  for (const auto* entry : sorted) {
    const auto& [name, function] = *entry;
    write_text(h, name);
    // A tree's document form always writes; should it ever not, its error text
    // still signs the same everywhere.
    const auto body = serial::to_json(function);
    write_text(h, body ? *body : body.error().text());
  }
  return Signature{h.finish()};
}

SealedParameters Parameters::seal() && {
  // Signed in a statement of its own, before the move: as arguments of one call, the order of the
  // two would not be fixed and signature() could read emptied members.
  const Signature signature = this->signature();
  return SealedParameters(std::move(*this), signature);
}

SealedParameters::SealedParameters(Parameters internal, Signature signature)
    : internal_(std::make_shared<const Parameters>(std::move(internal))), signature_(signature) {}

// Shares parameters that already exist instead of moving them to new storage; the pointer must not
// be null, since the accessors dereference it.
SealedParameters::SealedParameters(std::shared_ptr<const Parameters> internal, Signature signature)
    : internal_(std::move(internal)), signature_(signature) {}

std::expected<void, LangError> SealedParameters::signature_mismatch() {
  return std::unexpected(LangError(std::string(kInvalidSignature)));
}

std::expected<fields::SimulationField, FieldParseError> SealedParameters::parse_field(std::string_view text) const {
  auto name = core::parse_composed_identifier(text);
  if (!name) return std::unexpected(FieldParseError{FieldParseError::InvalidIdentifier{std::move(name.error())}});
  auto field = registry().parse(*name);
  if (!field) return std::unexpected(FieldParseError{FieldParseError::BadIdentifier{std::move(field.error())}});
  return std::move(*field);
}

}  // namespace kvq::lang
