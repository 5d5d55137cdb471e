#pragma once
// Options of field names: the rule of a field that takes none, and the shared
// rendering of a name with its options.
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kvq/core/composed_identifier.hpp"
#include "kvq/fields/field_errors.hpp"

namespace kvq::fields {

// Refuses any option: a named one first (the smallest name, its last value), then
// the first positional value (position 0).
std::expected<void, FieldParameterError> expect_no_options(const core::ComposedIdentifier& name);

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
