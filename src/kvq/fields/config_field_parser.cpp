/*
 * Parses metric options into a ConfigField by the definition its symbol selects, and renders such
 * a field back to text. Parsing gathers the named options, walks the definition's options in
 * order, converts each text and then reports what is left over; rendering first lets check_fits
 * confirm that the values are of the kinds parsing would produce. The whitelist decides whether
 * tokens are kept as positions or as text, and a field stores only the index of its definition, so
 * it must be rendered by a parser with the same whitelist and definitions. The serial codecs write
 * and rebuild both lists.
 */
#include "kvq/fields/config_field_parser.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include <fmt/format.h>

#include "kvq/base/try.hpp"
#include "kvq/core/debug_text.hpp"
#include "kvq/core/text_codecs.hpp"
#include "kvq/fields/config_field.hpp"
#include "kvq/fields/field_errors.hpp"
#include "kvq/fields/whitelist_codec.hpp"
#include "kvq/serial/enums.hpp"
#include "kvq/serial/record.hpp"

namespace kvq::fields {

namespace {

using Param = ConfigFieldParameterType;
using Value = ConfigFieldParameterValue;

constexpr std::string_view kSwapped = "Parser swapped during runtime: expected ConfigField";

// The value of an option as given; absent when it was not given (then the type
// may be left out).
std::expected<Value, FieldParseError> convert(Param type, std::optional<std::string_view> text,
                                              const Whitelist* whitelist) {
  if (!text) return Value{Value::None{}};
  // The pairs of types share a conversion: the optional form is the odd one.
  switch (static_cast<Param>(static_cast<int>(type) & ~1)) {
    case Param::Token:
      if (whitelist) return Value{KVQ_TRY(whitelist->parse_token_id(*text))};
      return Value{KVQ_TRY(core::TokenSymbol::create(*text))};
    case Param::TokenPair:
      if (whitelist) return Value{KVQ_TRY(whitelist->parse_token_id_pair(*text))};
      return Value{KVQ_TRY(core::TokenSymbolPair::from_str(*text))};
    case Param::Identifier: return Value{KVQ_TRY(core::Identifier::create(*text))};
    case Param::IdentifierOrAddress: return Value{KVQ_TRY(core::IdentifierOrAddr::from_str(*text))};
    case Param::Address: return Value{KVQ_TRY(core::EthAddress::from_str(*text))};
    // A type without a case of its own is kept as free text.
    default: return Value{core::ArcStr(*text)};
  }
}

// The value variant an option of the type holds when given (the numbering of
// `ConfigFieldParameterValue`); None (8) is also held by an optional type left out.
std::size_t given_variant(Param type, bool has_whitelist) {
  // Clearing the lowest bit sends type values 2 and 3 both to 2, so one case serves a required
  // type and its optional partner. This holds only while each required type has an even number and
  // its optional form the next one.
  switch (static_cast<Param>(static_cast<int>(type) & ~1)) {
    // Must mirror the choice made in convert: a Token option gives variant 1 with a whitelist and
    // 0 without. If the two drift apart, render refuses fields that parse has just made.
    case Param::Token: return has_whitelist ? 1 : 0;
    case Param::TokenPair: return has_whitelist ? 3 : 2;
    case Param::Identifier: return 4;
    case Param::IdentifierOrAddress: return 5;
    case Param::Address: return 6;
    default: return 7;
  }
}

// Whether the values are ones the parse of this definition can give, so that
// the rendered name parses back to an equal field. Only a hand-made document
// holds values that do not.
std::expected<void, RenderError> check_fits(const ConfigFieldDefinition& definition, const std::vector<Value>& values,
                                            const Whitelist* whitelist) {
  const auto& options = definition.options;
  // Checked first, since the loop reads values[k] for each declared option and render later reads
  // options[k] for each value.
  if (values.size() != options.size())
    return std::unexpected(RenderError{fmt::format("Field {} holds {} option values for its {} options",
                                                   definition.symbol, values.size(), options.size())});
  for (std::size_t k = 0; k < options.size(); ++k) {
    const std::size_t variant = values[k].value.index();
    // With a whitelist, a Token option accepts variant 1, so a symbol held as text (variant 0) is
    // refused; None passes only for types that may be left out.
    const bool fits = variant == given_variant(options[k].type, whitelist != nullptr) ||
                      (values[k].is_none() && may_be_left_out(options[k].type));
    if (!fits)
      return std::unexpected(RenderError{fmt::format("Option {} of field {} cannot hold {}", options[k].name,
                                                     definition.symbol, values[k].debug_text())});
    const auto* pair = std::get_if<TokenIdPair>(&values[k].value);
    // The variant alone does not settle a pair: base 2 with quote 2 has the right variant but is
    // still refused.
    if (pair && pair->base == pair->quote)
      return std::unexpected(RenderError{fmt::format("Option {} of field {} names token position {} twice",
                                                     options[k].name, definition.symbol, pair->base.value)});
  }
  return {};
}

// A named option of the name, the last occurrence counting, until an option
// definition takes it.
struct GatheredOption {
  // Both views borrow the text of the parsed name, so a gathered list must not outlive it.
  std::string_view name;
  std::string_view value;
  bool taken = false;
};

// Keeps each name where it first appeared, with its last value: a=1, b=2, a=3 becomes a=3, b=2.
// With one entry per name, take_named can stop at its first match.
std::vector<GatheredOption> gather(const core::ComposedIdentifier& name) {
  std::vector<GatheredOption> out;
  for (const auto& [n, v] : name.named) {
    auto same = std::find_if(out.begin(), out.end(), [&](const GatheredOption& o) { return o.name == n; });
    if (same == out.end())
      out.push_back({n, v});
    else
      same->value = v;
  }
  return out;
}

// Marks the entry as taken rather than removing it; what stays unmarked after all options were
// served is what parse reports as unknown.
std::optional<std::string_view> take_named(std::vector<GatheredOption>& gathered, std::string_view name) {
  for (auto& option : gathered)
    if (!option.taken && option.name == name) {
      option.taken = true;
      return option.value;
    }
  return std::nullopt;
}

FieldParameterError parameter_error(auto variant) { return FieldParameterError{std::move(variant)}; }

// The order of the metrics is kept, because a ConfigField refers to its definition by its index in
// this vector.
std::vector<ConfigFieldDefinition> definitions(const std::vector<ProtocolParserFieldConfig>& metrics) {
  std::vector<ConfigFieldDefinition> out;
  out.reserve(metrics.size());
  for (const auto& metric : metrics) {
    ConfigFieldDefinition definition{metric.symbol, {}};
    for (const auto& parameter : metric.parameters)
      definition.options.push_back(ConfigFieldParserOption::from(parameter));
    out.push_back(std::move(definition));
  }
  return out;
}

}  // namespace

std::string InvalidConfigField::to_string() const { return fmt::format("Invalid field {}", symbol); }

ConfigFieldParserOption ConfigFieldParserOption::from(const ProtocolParserFieldParameterConfig& parameter) {
  // A parameter whose name is optional becomes a positional option.
  return {parameter.type, parameter.name, parameter.optional_name};
}

std::expected<std::pair<ConfigFieldParser, ConfigFieldParser>, FieldParseError> ConfigFieldParser::from_config(
    const ProtocolParserConfig& config, std::span<const serial::Value> component_values) {
  std::vector<ConfigFieldComponent> components;
  const std::size_t paired = std::min(config.components().size(), component_values.size());
  for (std::size_t i = 0; i < paired; ++i) {
    // The one component kind: a token whitelist.
    auto symbols = serial::from_value<std::vector<core::TokenSymbol>>(component_values[i]);
    if (!symbols)
      return std::unexpected(FieldParseError(DocumentError{symbols.error()}).context("Expected Token array"));
    components.push_back({Whitelist::from_symbols(*symbols)});
  }
  // The list is copied into both parsers; moving it into the first would leave the second without
  // a whitelist, and its tokens would be kept as text.
  return std::pair{ConfigFieldParser(components, definitions(config.protocol_metrics())),
                   ConfigFieldParser(components, definitions(config.agent_metrics()))};
}

const Whitelist* ConfigFieldParser::whitelist() const noexcept {
  // Points into components_, so it is valid only while this parser keeps them. Later components
  // are stored, compared and written, but parse and render use the first alone.
  return components_.empty() ? nullptr : &components_.front().whitelist;
}

std::expected<DynField, FieldParseError> ConfigFieldParser::parse(std::string_view field_name,
                                                                  const core::ComposedIdentifier& name) const {
  auto definition =
      std::find_if(fields_.begin(), fields_.end(), [&](const auto& d) { return d.symbol.as_str() == field_name; });
  if (definition == fields_.end()) return std::unexpected(InvalidConfigField{core::ArcStr(field_name)});

  std::vector<GatheredOption> gathered = gather(name);
  std::vector<bool> used(name.positional.size(), false);
  std::vector<Value> values;
  values.reserve(definition->options.size());
  // A position counts every option, positional or not.
  for (std::size_t k = 0; k < definition->options.size(); ++k) {
    const ConfigFieldParserOption& option = definition->options[k];
    std::optional<std::string_view> at_position;
    // For options a (positional), b (by name only) and c (positional), the texts x, y give x to a.
    // The y stands at b's place, so used[1] stays false and y is not passed on to c.
    if (option.positional && k < name.positional.size()) {
      used[k] = true;
      at_position = name.positional[k];
    }
    // Looked up even when a position supplied the value, so that giving an option both ways is
    // found as a duplicate instead of ending as an unknown name.
    const std::optional<std::string_view> by_name = take_named(gathered, option.name.as_str());
    if (at_position && by_name)
      return std::unexpected(parameter_error(FieldParameterError::DuplicateParameter{
          option.name.text(), core::ArcStr(*by_name), core::ArcStr(*at_position), k}));
    const std::optional<std::string_view> given = at_position ? at_position : by_name;
    if (!given && !may_be_left_out(option.type))
      return std::unexpected(parameter_error(FieldParameterError::MissingNamedPosParameter{option.name.text(), k}));
    // Conversion happens inside the loop, so a bad text for option 0 is reported before a missing
    // option 1 and before anything left over.
    values.push_back(KVQ_TRY(convert(option.type, given, whitelist())));
  }

  // The smallest name left over is reported.
  const GatheredOption* unknown = nullptr;
  // Comparing names makes the reported error independent of the order in which the options were
  // written.
  for (const auto& option : gathered)
    if (!option.taken && (!unknown || option.name < unknown->name)) unknown = &option;
  if (unknown)
    return std::unexpected(parameter_error(
        FieldParameterError::UnknownNamedParameter{core::ArcStr(unknown->name), core::ArcStr(unknown->value)}));
  for (std::size_t j = 0; j < used.size(); ++j)
    if (!used[j])
      return std::unexpected(
          parameter_error(FieldParameterError::UnknownPositionalParameter{j, core::ArcStr(name.positional[j])}));

  return DynField::make<ConfigField>(static_cast<std::uint64_t>(definition - fields_.begin()), std::move(values));
}

std::expected<void, RenderError> ConfigFieldParser::render(std::string& out, const DynField& field) const {
  const auto* config_field = field->as<ConfigField>();
  if (!config_field) return std::unexpected(RenderError{std::string(kSwapped)});
  if (config_field->index() >= fields_.size())
    return std::unexpected(RenderError{fmt::format("Field definition {} is outside the {} definitions of this parser",
                                                   config_field->index(), fields_.size())});
  const ConfigFieldDefinition& definition = fields_[config_field->index()];
  const auto& values = config_field->options();
  KVQ_TRY(check_fits(definition, values, whitelist()));

  // The result is built aside and appended at the end, so a failure on the way leaves the caller's
  // string unchanged.
  std::string text(definition.symbol.as_str());
  // Also true for no values at all, so a definition without options gives the bare symbol and no
  // braces.
  if (std::all_of(values.begin(), values.end(), [](const Value& v) { return v.is_none(); })) {
    out += text;
    return {};
  }
  text += ":{";
  bool first = true;
  for (std::size_t k = 0; k < values.size(); ++k) {
    // check_fits does not test positions against the whitelist's length; one past its end fails
    // here.
    auto value = values[k].text(whitelist());
    if (!value) return std::unexpected(RenderError{value.error().to_string()});
    const std::optional<std::string>& shown = *value;
    // Only None is skipped here: positions without a whitelist, the other values with no text,
    // were already refused by check_fits.
    if (!shown) continue;
    // A flag is needed, not k, because earlier options may have been skipped: None and x for
    // options a and b give {b="x"} with no leading comma.
    if (!first) text += ',';
    first = false;
    // The name is written even if the value was given by position, so skipped options cannot shift
    // the others when the text is parsed again.
    text += definition.options[k].name.as_str();
    text += "=\"";
    text += *shown;
    text += '"';
  }
  out += text;
  out += '}';
  return {};
}

std::string ConfigFieldParser::debug_text() const {
  std::string out = "ConfigFieldParser { components: [";
  for (std::size_t i = 0; i < components_.size(); ++i) {
    if (i) out += ", ";
    out += "TokenWhitelist([";
    const auto symbols = components_[i].whitelist.symbols();
    for (std::size_t s = 0; s < symbols.size(); ++s) {
      if (s) out += ", ";
      out += core::debug_quote(symbols[s].as_str());
    }
    out += "])";
  }
  out += "], fields: [";
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (i) out += ", ";
    out += "(" + core::debug_quote(fields_[i].symbol.as_str()) + ", [";
    const auto& options = fields_[i].options;
    for (std::size_t k = 0; k < options.size(); ++k) {
      if (k) out += ", ";
      out += fmt::format("ConfigFieldParserOption {{ type: {}, name: {}, positional: {} }}",
                         parameter_type_name(options[k].type), core::debug_quote(options[k].name.as_str()),
                         options[k].positional);
    }
    out += "])";
  }
  return out + "] }";
}

}  // namespace kvq::fields

namespace kvq::serial {

using fields::ConfigFieldComponent;
using fields::ConfigFieldDefinition;
using fields::ConfigFieldParserOption;

namespace {

// Used for reading only; write_body puts the same keys and order together by hand, so a change
// here must be made there too.
struct ConfigFieldParserBody {
  std::vector<ConfigFieldComponent> components;
  std::vector<ConfigFieldDefinition> fields;
};

constexpr std::array<std::string_view, 1> kComponentVariants{"TokenWhitelist"};

}  // namespace

template <>
struct Codec<ConfigFieldComponent> {
  static std::expected<ConfigFieldComponent, Error> read(Reader& r) {
    return read_external<ConfigFieldComponent>(r, "ConfigFieldComponent", kComponentVariants,
                                               [](VariantBody& b) -> std::expected<ConfigFieldComponent, Error> {
                                                 return ConfigFieldComponent{KVQ_TRY(b.newtype<fields::Whitelist>())};
                                               });
  }
  static Value write(const ConfigFieldComponent& x, const WriteContext& w) {
    return external(kComponentVariants[0], Codec<fields::Whitelist>::write(x.whitelist, w));
  }
};

template <>
struct Description<ConfigFieldParserOption> {
  static constexpr auto value = record<ConfigFieldParserOption>(
      "ConfigFieldParserOption", field("type", &ConfigFieldParserOption::type),
      field("name", &ConfigFieldParserOption::name), field("positional", &ConfigFieldParserOption::positional));
};
template <>
struct Codec<ConfigFieldParserOption> : RecordCodec<ConfigFieldParserOption> {};

// [symbol, options].
template <>
struct Codec<ConfigFieldDefinition> {
  using Pair = std::pair<core::Identifier, std::vector<ConfigFieldParserOption>>;
  // Read as a pair and then converted; the order in Pair must match the array built in write,
  // symbol first.
  static std::expected<ConfigFieldDefinition, Error> read(Reader& r) {
    return read_mapped<Pair>(r, [](Pair p) { return ConfigFieldDefinition{std::move(p.first), std::move(p.second)}; });
  }
  static Value write(const ConfigFieldDefinition& x, const WriteContext& w) {
    return Value::array({Codec<core::Identifier>::write(x.symbol, w),
                         Codec<std::vector<ConfigFieldParserOption>>::write(x.options, w)});
  }
};

template <>
struct Description<ConfigFieldParserBody> {
  // Presence::Default lets "fields" be absent, which matches write_body leaving it out for an
  // empty list.
  static constexpr auto value =
      record<ConfigFieldParserBody>("ConfigFieldParser", field("components", &ConfigFieldParserBody::components),
                                    field("fields", &ConfigFieldParserBody::fields, Presence::Default));
};

}  // namespace kvq::serial

namespace kvq::fields {

serial::Value ConfigFieldParser::write_body(const serial::WriteContext& w) const {
  using serial::Codec;
  serial::Value components = Codec<std::vector<ConfigFieldComponent>>::write(components_, w);
  std::optional<serial::Value> fields;
  if (!fields_.empty()) fields = Codec<std::vector<ConfigFieldDefinition>>::write(fields_, w);
  // The array form tells entries apart by place, so components must come first; fields can be left
  // out because it is last.
  if (w.form == serial::RecordForm::FieldArray) {
    serial::Value out = serial::Value::array();
    out.push(std::move(components));
    if (fields) out.push(std::move(*fields));
    return out;
  }
  serial::Value out = serial::Value::map();
  out.insert(serial::Value::text("components"), std::move(components));
  if (fields) out.insert(serial::Value::text("fields"), std::move(*fields));
  return out;
}

std::expected<std::unique_ptr<FieldParser>, serial::Error> ConfigFieldParser::read_body(serial::Reader& body) {
  auto read = KVQ_TRY(serial::RecordCodec<serial::ConfigFieldParserBody>::read(body));
  return std::make_unique<ConfigFieldParser>(std::move(read.components), std::move(read.fields));
}

}  // namespace kvq::fields
