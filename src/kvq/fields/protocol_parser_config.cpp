/*
 * Reads a protocol's metric document from YAML or JSON into an unchecked record, then checks it
 * for repeated names before handing out a `ProtocolParserConfig`. Both entry points pass a reading
 * function to `read_checked`, which turns a failed check into a serial error, so callers handle
 * one error type. The record descriptions tie document keys to members, and the text tables
 * translate enum values in both directions. The checked type's constructor is private and `check`
 * is what calls it, so holding one means the names were found unique.
 */
#include "kvq/fields/protocol_parser_config.hpp"

#include <array>
#include <unordered_set>

#include <fmt/format.h>

#include "kvq/base/try.hpp"
#include "kvq/core/text_codecs.hpp"
#include "kvq/serial/enums.hpp"
#include "kvq/serial/io.hpp"
#include "kvq/serial/record.hpp"

namespace kvq::fields {

namespace {

// Indexed by the enumerator's value, and a position found while reading is cast back to the enum,
// so the order must follow the enum: `OptionalAddress` is 9 and entry 9 is "Option<Address>".
// Swapping two entries would silently change what documents mean.
constexpr std::array<std::string_view, 12> kTypeTexts{
    "Token",
    "Option<Token>",
    "TokenPair",
    "Option<TokenPair>",
    "Identifier",
    "Option<Identifier>",
    "IdentifierOrAddress",
    "Option<IdentifierOrAddress>",
    "Address",
    "Option<Address>",
    "String",
    "Option<String>",
};
// Kept in the same enum order as the table above; the two differ in how they spell the optional
// kinds.
constexpr std::array<std::string_view, 12> kTypeNames{
    "Token",
    "OptionalToken",
    "TokenPair",
    "OptionalTokenPair",
    "Identifier",
    "OptionalIdentifier",
    "IdentifierOrAddress",
    "OptionalIdentifierOrAddress",
    "Address",
    "OptionalAddress",
    "String",
    "OptionalString",
};
constexpr std::array<std::string_view, 1> kComponentTexts{"Whitelist<Token>"};
// The YAML reader's text for a stream without a document.
constexpr std::string_view kNoDocument = "EOF while parsing a value";

// The first symbol of `metrics` seen before, if any.
const core::Identifier* repeated_symbol(const std::vector<ProtocolParserFieldConfig>& metrics) {
  // The views point into the symbols of `metrics`, which stay in place during the loop, so no text
  // is copied. The returned pointer also leads into `metrics` and must not outlive it.
  std::unordered_set<std::string_view> seen;
  for (const auto& metric : metrics)
    if (!seen.insert(metric.symbol.as_str()).second) return &metric.symbol;
  return nullptr;
}

std::optional<DuplicateParameterName> repeated_parameter(const std::vector<ProtocolParserFieldConfig>& metrics) {
  for (const auto& metric : metrics) {
    // A new set for each metric: two metrics may both have an option of the same name, but one
    // metric may not have it twice.
    std::unordered_set<std::string_view> seen;
    for (const auto& parameter : metric.parameters)
      if (!seen.insert(parameter.name.as_str()).second) return DuplicateParameterName{metric.symbol, parameter.name};
  }
  return std::nullopt;
}

// `read` runs first and its error is passed on as it is; a check error is reduced to its message,
// losing which of the two kinds it was.
template <class Read>
std::expected<ProtocolParserConfig, serial::Error> read_checked(Read read) {
  auto config = KVQ_TRY(read());
  auto checked = std::move(config).check();
  if (!checked) return std::unexpected(serial::Error(checked.error().to_string()));
  return std::move(*checked);
}

}  // namespace

// The index is not checked, so `type` must be one of the declared enumerators, 0 to 11.
std::string_view parameter_type_text(ConfigFieldParameterType type) noexcept {
  return kTypeTexts[static_cast<std::size_t>(type)];
}

std::string_view parameter_type_name(ConfigFieldParameterType type) noexcept {
  return kTypeNames[static_cast<std::size_t>(type)];
}

std::string DuplicateMetricSymbol::to_string() const {
  return fmt::format("Encounter metric symbol `{}` multiple times, should be unique", symbol);
}

std::string DuplicateParameterName::to_string() const {
  return fmt::format("Encounter parameter name `{}` multiple times in metric `{}`, should be unique", name, symbol);
}

std::string ConfigCheckError::to_string() const {
  return std::visit([](const auto& e) { return e.to_string(); }, error);
}

// Two separate passes give the order of errors: a symbol repeated in the agent list is reported
// before an option repeated in a protocol metric. Each list gets its own set, so the same symbol
// may stand once in both.
std::expected<ProtocolParserConfig, ConfigCheckError> ProtocolParserConfigUnchecked::check() && {
  for (const auto* metrics : {&protocol_metrics, &agent_metrics})
    if (const auto* symbol = repeated_symbol(*metrics))
      return std::unexpected(ConfigCheckError{DuplicateMetricSymbol{*symbol}});
  for (const auto* metrics : {&protocol_metrics, &agent_metrics})
    if (auto repeat = repeated_parameter(*metrics)) return std::unexpected(ConfigCheckError{std::move(*repeat)});
  // The values are moved out only after both passes; on failure they stay here and the error holds
  // copies.
  return ProtocolParserConfig(std::move(*this));
}

// The view refers to text held by this configuration, so it must not be used after the
// configuration is gone.
std::optional<std::string_view> ProtocolParserConfig::singleton_name() const noexcept {
  if (!values_.singleton) return std::nullopt;
  return values_.singleton->as_str();
}

}  // namespace kvq::fields

namespace kvq::serial {

using fields::ConfigFieldComponentType;
using fields::ConfigFieldParameterType;
using fields::ProtocolParserConfigUnchecked;
using fields::ProtocolParserFieldConfig;
using fields::ProtocolParserFieldParameterConfig;

std::expected<ConfigFieldParameterType, Error> Codec<ConfigFieldParameterType>::read(Reader& r) {
  return static_cast<ConfigFieldParameterType>(
      KVQ_TRY(read_unit_enum(r, "ConfigFieldParameterType", fields::kTypeTexts)));
}

Value Codec<ConfigFieldParameterType>::write(ConfigFieldParameterType x, const WriteContext&) {
  return unit_variant(fields::parameter_type_text(x));
}

template <>
struct Codec<ConfigFieldComponentType> {
  static std::expected<ConfigFieldComponentType, Error> read(Reader& r) {
    return static_cast<ConfigFieldComponentType>(
        KVQ_TRY(read_unit_enum(r, "ConfigFieldComponentType", fields::kComponentTexts)));
  }
  static Value write(ConfigFieldComponentType x, const WriteContext&) {
    return unit_variant(fields::kComponentTexts[static_cast<std::size_t>(x)]);
  }
};

// The strings are the document's keys, so changing one changes which documents can be read,
// whereas a member can be renamed freely along with its pointer.
template <>
struct Description<ProtocolParserFieldParameterConfig> {
  static constexpr auto value = record<ProtocolParserFieldParameterConfig>(
      "ProtocolParserFieldParameterConfig", field("name", &ProtocolParserFieldParameterConfig::name),
      field("type", &ProtocolParserFieldParameterConfig::type),
      field("optional_name", &ProtocolParserFieldParameterConfig::optional_name, Presence::Default));
};

template <>
struct Description<ProtocolParserFieldConfig> {
  static constexpr auto value = record<ProtocolParserFieldConfig>(
      "ProtocolParserFieldConfig", field("name", &ProtocolParserFieldConfig::name, Presence::Optional),
      field("doc", &ProtocolParserFieldConfig::doc, Presence::Optional),
      field("symbol", &ProtocolParserFieldConfig::symbol),
      field("parameters", &ProtocolParserFieldConfig::parameters, Presence::Default));
};

template <>
struct Description<ProtocolParserConfigUnchecked> {
  // This describes the unchecked type, so reading through its codec alone does not run `check`;
  // `from_yaml` and `from_json` add that step.
  static constexpr auto value = record<ProtocolParserConfigUnchecked>(
      "ProtocolParserConfigUnchecked", field("name", &ProtocolParserConfigUnchecked::name),
      field("singleton", &ProtocolParserConfigUnchecked::singleton, Presence::Default),
      field("components", &ProtocolParserConfigUnchecked::components, Presence::Default),
      field("protocol_metrics", &ProtocolParserConfigUnchecked::protocol_metrics, Presence::Default),
      field("agent_metrics", &ProtocolParserConfigUnchecked::agent_metrics, Presence::Default));
};

// The language wants these specializations declared before anything instantiates them, so they
// stand ahead of the functions that read the whole configuration.
template <>
struct Codec<ProtocolParserFieldParameterConfig> : RecordCodec<ProtocolParserFieldParameterConfig> {};
template <>
struct Codec<ProtocolParserFieldConfig> : RecordCodec<ProtocolParserFieldConfig> {};

}  // namespace kvq::serial

KVQ_SERIAL_RECORD_READ_WRITE(kvq::fields::ProtocolParserConfigUnchecked)

namespace kvq::fields {

std::expected<ProtocolParserConfig, serial::Error> ProtocolParserConfig::from_yaml(std::string_view text) {
  // The return type is spelled out because the lambda returns both a `std::unexpected` and the
  // codec's result, from which no single type could be deduced.
  return read_checked([&]() -> std::expected<ProtocolParserConfigUnchecked, serial::Error> {
    // The fallback compares the whole message, so `kNoDocument` must stay equal to the reader's
    // wording; otherwise an empty text would be reported as a syntax error. Other errors pass on
    // unchanged.
    auto events = serial::read_yaml_events(text);
    // A text without a document (empty, or comments only) reads as an empty mapping.
    if (!events && events.error().message() == kNoDocument) events = serial::read_yaml_events("{}");
    if (!events) return std::unexpected(std::move(events.error()));
    serial::YamlReader r(*events);
    return serial::Codec<ProtocolParserConfigUnchecked>::read(r);
  });
}

// There is no replacement for an empty text on this path; the JSON reader's result goes straight
// to the check.
std::expected<ProtocolParserConfig, serial::Error> ProtocolParserConfig::from_json(std::string_view text) {
  return read_checked([&] { return serial::from_json<ProtocolParserConfigUnchecked>(text); });
}

}  // namespace kvq::fields
