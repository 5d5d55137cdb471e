#pragma once
// Options of field names: the rule of a field that takes none, and the shared
// rendering of a name with its options.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "kvq/core/composed_identifier.hpp"
#include "kvq/fields/field_errors.hpp"
#include "kvq/fields/field_parse_error.hpp"

namespace kvq::fields {

// Refuses any option: a named one first (the smallest name, its last value), then
// the first positional value (position 0).
std::expected<void, FieldParameterError> expect_no_options(const core::ComposedIdentifier& name);

// "Error in option {}:".
std::string option_context(std::string_view option);

// A value that no field name can carry, since the grammar has no escape for `"`:
// "option value {} holds a double quote, which no field name can carry" with the
// value quoted; none for a value without one.
std::optional<std::string> unrenderable_value(std::string_view value);

// The last value given by name to `option`, if any.
std::optional<std::string_view> named_option_value(const core::ComposedIdentifier& name, std::string_view option);

enum class OptionNeed : std::uint8_t { Required, Optional };

// The value of option `option`, given by name (its last occurrence) or at
// position 0: both given is `DuplicateParameter`; neither is
// `MissingNamedPosParameter` when the option is required, else no value.
std::expected<std::optional<std::string_view>, FieldParameterError> option_value(const core::ComposedIdentifier& name,
                                                                                 std::string_view option,
                                                                                 OptionNeed need);
// The same for a required option.
std::expected<std::string_view, FieldParameterError> one_option_value(const core::ComposedIdentifier& name,
                                                                      std::string_view option);

// What may follow the options a field took: no named option outside `taken`
// (the smallest name is reported), no positional value at or past
// `positional_taken` (the first is reported).
std::expected<void, FieldParameterError> expect_no_options_but(const core::ComposedIdentifier& name,
                                                               std::span<const std::string_view> taken,
                                                               std::size_t positional_taken);
// What may follow the one option: no other named option, no positional value
// past position 0.
std::expected<void, FieldParameterError> expect_no_other_options(const core::ComposedIdentifier& name,
                                                                 std::string_view option);

// A failed conversion of an option's value, under "Error in option {option}:".
template <class T, class E>
std::expected<T, FieldParseError> with_option_context(std::expected<T, E> converted, std::string_view option) {
  if (!converted) return std::unexpected(FieldParseError(std::move(converted.error())).context(option_context(option)));
  return std::move(*converted);
}

// A field with one required option, in the order that decides which fault is
// reported: the value is found, converted (a failure under "Error in option
// {option}:"), and only then are the other options refused.
template <class Convert>
auto read_one_option(const core::ComposedIdentifier& name, std::string_view option, Convert&& convert)
    -> std::expected<typename std::invoke_result_t<Convert, std::string_view>::value_type, FieldParseError> {
  auto text = one_option_value(name, option);
  if (!text) return std::unexpected(std::move(text.error()));
  auto value = with_option_context(convert(*text), option);
  if (!value) return std::unexpected(std::move(value.error()));
  if (auto rest = expect_no_other_options(name, option); !rest) return std::unexpected(std::move(rest.error()));
  return std::move(*value);
}

struct RenderedOption {
  std::string_view name;
  std::optional<std::string_view> value;  // absent: left out
};

// The components joined by "."; then, when some option has a value, ":{" and
// those options sorted by name (stable, byte-wise) as name="value", separated by
// ", ", and "}". Values are written unchanged.
void render_field_name(std::string& out, std::span<const std::string_view> components,
                       std::span<const RenderedOption> options);

}  // namespace kvq::fields
