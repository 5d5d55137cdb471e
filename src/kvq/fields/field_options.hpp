#pragma once
// Options of field names: the rule of a field that takes none, and the shared
// rendering of a name with its options.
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

// The value of a field's one required option `option`, given by name (its last
// occurrence) or at position 0: both given is `DuplicateParameter`, neither
// `MissingNamedPosParameter`.
std::expected<std::string_view, FieldParameterError> one_option_value(const core::ComposedIdentifier& name,
                                                                      std::string_view option);
// What may follow the one option: no other named option (the smallest name is
// reported), no positional value past position 0 (the first is reported).
std::expected<void, FieldParameterError> expect_no_other_options(const core::ComposedIdentifier& name,
                                                                 std::string_view option);

// A field with one required option, in the order that decides which fault is
// reported: the value is found, converted (a failure under "Error in option
// {option}:"), and only then are the other options refused.
template <class Convert>
auto read_one_option(const core::ComposedIdentifier& name, std::string_view option, Convert&& convert)
    -> std::expected<typename std::invoke_result_t<Convert, std::string_view>::value_type, FieldParseError> {
  auto text = one_option_value(name, option);
  if (!text) return std::unexpected(std::move(text.error()));
  auto value = convert(*text);
  if (!value) return std::unexpected(FieldParseError(std::move(value.error())).context(option_context(option)));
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
