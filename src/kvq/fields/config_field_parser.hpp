#pragma once
// The field parser of a protocol described by a metric-name document: one is built
// over the document's protocol metrics, one over its agent metrics. It turns a
// metric symbol and its options into a `ConfigField` and renders such a field as
// the symbol with its options in declared order, joined by ",".
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kvq/core/identifier.hpp"
#include "kvq/fields/field_parser.hpp"
#include "kvq/fields/protocol_parser_config.hpp"
#include "kvq/fields/whitelist.hpp"
#include "kvq/serial/reader.hpp"
#include "kvq/serial/value.hpp"

namespace kvq::fields {

// "Invalid field {}": no definition has the symbol.
struct InvalidConfigField {
  core::ArcStr symbol;
  std::string to_string() const;
};

// A reader's error beneath a parser's own message ("Expected Token array").
struct DocumentError {
  serial::Error error;
  std::string to_string() const { return error.text(); }
};

struct ConfigFieldParserOption {
  ConfigFieldParameterType type;
  core::Identifier name;
  bool positional = false;  // may also be given at its position in the option list

  static ConfigFieldParserOption from(const ProtocolParserFieldParameterConfig& parameter);
  friend bool operator==(const ConfigFieldParserOption&, const ConfigFieldParserOption&) = default;
};

// Shared data a parser carries; the one kind is a token whitelist.
struct ConfigFieldComponent {
  Whitelist whitelist;  // TokenWhitelist
  friend bool operator==(const ConfigFieldComponent&, const ConfigFieldComponent&) = default;
};

struct ConfigFieldDefinition {
  core::Identifier symbol;
  std::vector<ConfigFieldParserOption> options;
  friend bool operator==(const ConfigFieldDefinition&, const ConfigFieldDefinition&) = default;
};

class ConfigFieldParser final : public FieldParser {
 public:
  ConfigFieldParser(std::vector<ConfigFieldComponent> components, std::vector<ConfigFieldDefinition> fields)
      : components_(std::move(components)), fields_(std::move(fields)) {}

  // The protocol-level and the agent-level parser. The declared components are
  // paired in order with `component_values` (the shorter list decides); each
  // whitelist value must be an array of token symbols ("Expected Token array",
  // the reader's error beneath).
  static std::expected<std::pair<ConfigFieldParser, ConfigFieldParser>, FieldParseError> from_config(
      const ProtocolParserConfig& config, std::span<const serial::Value> component_values);

  const std::vector<ConfigFieldComponent>& components() const noexcept { return components_; }
  const std::vector<ConfigFieldDefinition>& fields() const noexcept { return fields_; }
  // The first component's whitelist; none without components.
  const Whitelist* whitelist() const noexcept;

  std::unique_ptr<FieldParser> clone() const override { return std::make_unique<ConfigFieldParser>(*this); }
  std::string debug_text() const override;
  // "fields" is left out when there are none.
  serial::Value write_body(const serial::WriteContext& w) const override;
  std::expected<DynField, FieldParseError> parse(std::string_view field_name,
                                                 const core::ComposedIdentifier& name) const override;
  // A field this parser cannot have made is an error: one of another family, or
  // (from a hand-made document) one whose definition or token positions lie
  // outside this parser, or whose values do not fit its definition's options, so
  // that every text rendered parses back to an equal field.
  std::expected<void, RenderError> render(std::string& out, const DynField& field) const override;
  std::string_view type_tag() const override { return "ConfigFieldParser"; }

  static std::expected<std::unique_ptr<FieldParser>, serial::Error> read_body(serial::Reader& body);

  friend bool operator==(const ConfigFieldParser& a, const ConfigFieldParser& b) {
    return a.components_ == b.components_ && a.fields_ == b.fields_;
  }

 private:
  std::vector<ConfigFieldComponent> components_;
  std::vector<ConfigFieldDefinition> fields_;
};

}  // namespace kvq::fields
