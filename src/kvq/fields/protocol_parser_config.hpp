#pragma once
// The metric-name document of a protocol that is not simulated natively: which
// fields may be named at protocol level (protocol.symbol) and at agent level
// (agent.protocol.symbol), the options each takes, the shared data its parsers
// carry and, for a protocol of which there is one instance, its fixed name. Read
// from YAML or JSON, then checked.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kvq/core/identifier.hpp"
#include "kvq/serial/codec.hpp"

namespace kvq::fields {

// The kind of an option's value. Even variants are required options, odd ones
// may be left out.
enum class ConfigFieldParameterType : std::uint8_t {
  Token,
  OptionalToken,
  TokenPair,
  OptionalTokenPair,
  Identifier,
  OptionalIdentifier,
  IdentifierOrAddress,
  OptionalIdentifierOrAddress,
  Address,
  OptionalAddress,
  String,
  OptionalString,
};

// The document text: "Token", "Option<Token>", ...
std::string_view parameter_type_text(ConfigFieldParameterType type) noexcept;
// The variant name: "Token", "OptionalToken", ...
std::string_view parameter_type_name(ConfigFieldParameterType type) noexcept;
constexpr bool may_be_left_out(ConfigFieldParameterType type) noexcept { return static_cast<int>(type) % 2 == 1; }

// Shared data of the parsers built from a configuration; written "Whitelist<Token>".
enum class ConfigFieldComponentType : std::uint8_t { TokenWhitelist };

struct ProtocolParserFieldParameterConfig {
  core::Identifier name;
  ConfigFieldParameterType type;
  bool optional_name = false;  // may also be given by position
};

struct ProtocolParserFieldConfig {
  std::optional<std::string> name;  // documentation only
  std::optional<std::string> doc;   // documentation only
  core::Identifier symbol;
  std::vector<ProtocolParserFieldParameterConfig> parameters;
};

class ProtocolParserConfig;

// A symbol named twice in one metric list.
struct DuplicateMetricSymbol {
  core::Identifier symbol;
  std::string to_string() const;
};

// Two options of one metric with the same name: the rendering of such a field
// could not be parsed back, so the document is refused.
struct DuplicateParameterName {
  core::Identifier symbol;
  core::Identifier name;
  std::string to_string() const;
};

struct ConfigCheckError {
  std::variant<DuplicateMetricSymbol, DuplicateParameterName> error;
  std::string to_string() const;
};

// The document as read.
struct ProtocolParserConfigUnchecked {
  std::string name;
  std::optional<core::IdentifierOrAddr> singleton;
  std::vector<ConfigFieldComponentType> components;
  std::vector<ProtocolParserFieldConfig> protocol_metrics;
  std::vector<ProtocolParserFieldConfig> agent_metrics;

  // Symbols unique within each list (protocol metrics examined first), then
  // option names unique within each metric.
  std::expected<ProtocolParserConfig, ConfigCheckError> check() &&;
};

// A checked configuration: the same values, no symbol repeated within one list,
// no option name repeated within one metric.
class ProtocolParserConfig {
 public:
  // A reading error, or a failed check as an error carrying its message alone.
  static std::expected<ProtocolParserConfig, serial::Error> from_yaml(std::string_view text);
  // Only white space may follow the document.
  static std::expected<ProtocolParserConfig, serial::Error> from_json(std::string_view text);

  const std::string& name() const noexcept { return values_.name; }
  const std::optional<core::IdentifierOrAddr>& singleton() const noexcept { return values_.singleton; }
  // The text of the singleton as written, when there is one.
  std::optional<std::string_view> singleton_name() const noexcept;
  const std::vector<ConfigFieldComponentType>& components() const noexcept { return values_.components; }
  const std::vector<ProtocolParserFieldConfig>& protocol_metrics() const noexcept { return values_.protocol_metrics; }
  const std::vector<ProtocolParserFieldConfig>& agent_metrics() const noexcept { return values_.agent_metrics; }

 private:
  friend struct ProtocolParserConfigUnchecked;
  explicit ProtocolParserConfig(ProtocolParserConfigUnchecked values) : values_(std::move(values)) {}
  ProtocolParserConfigUnchecked values_;
};

}  // namespace kvq::fields

namespace kvq::serial {

template <>
struct Codec<fields::ConfigFieldParameterType> {
  static std::expected<fields::ConfigFieldParameterType, Error> read(Reader& r);
  static Value write(fields::ConfigFieldParameterType x, const WriteContext& w);
};

template <>
struct Codec<fields::ProtocolParserConfigUnchecked> : DeclaredRecord<fields::ProtocolParserConfigUnchecked> {};

}  // namespace kvq::serial
