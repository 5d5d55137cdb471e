#pragma once
// The keywords the schema compiler reads, and a schema object's members among
// them, sorted into place in one pass over its members: reading a keyword is then
// an index, not a search of the object per keyword asked for.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "kvq/serial/value.hpp"

namespace kvq::serial::detail {

enum class Keyword : std::uint8_t {
  Id,
  Ref,
  AdditionalItems,
  AdditionalProperties,
  AllOf,
  AnyOf,
  Const,
  Contains,
  Definitions,
  Dependencies,
  Else,
  Enum,
  ExclusiveMaximum,
  ExclusiveMinimum,
  Format,
  If,
  Items,
  MaxItems,
  MaxLength,
  MaxProperties,
  Maximum,
  MinItems,
  MinLength,
  MinProperties,
  Minimum,
  MultipleOf,
  Not,
  OneOf,
  Pattern,
  PatternProperties,
  Properties,
  PropertyNames,
  Required,
  Then,
  Type,
  UniqueItems,
};

// In the order of `Keyword`, which is byte order, so that a key is found by bisection.
inline constexpr std::array<std::string_view, 36> keyword_names = {
    "$id",
    "$ref",
    "additionalItems",
    "additionalProperties",
    "allOf",
    "anyOf",
    "const",
    "contains",
    "definitions",
    "dependencies",
    "else",
    "enum",
    "exclusiveMaximum",
    "exclusiveMinimum",
    "format",
    "if",
    "items",
    "maxItems",
    "maxLength",
    "maxProperties",
    "maximum",
    "minItems",
    "minLength",
    "minProperties",
    "minimum",
    "multipleOf",
    "not",
    "oneOf",
    "pattern",
    "patternProperties",
    "properties",
    "propertyNames",
    "required",
    "then",
    "type",
    "uniqueItems",
};
static_assert(std::is_sorted(keyword_names.begin(), keyword_names.end()));
static_assert(keyword_names[static_cast<std::size_t>(Keyword::UniqueItems)] == "uniqueItems");

constexpr std::string_view keyword_name(Keyword k) { return keyword_names[static_cast<std::size_t>(k)]; }

class SchemaKeywords {
 public:
  // The members of `schema` (an object or a map; for a map the first of a key).
  explicit SchemaKeywords(const Value& schema) {
    if (!schema.is_map()) return;
    const std::span<const Value> slots = schema.items();
    for (std::size_t i = 0; i + 1 < slots.size(); i += 2) {
      if (!slots[i].is_text()) continue;
      const std::string_view key = slots[i].as_text();
      const auto it = std::lower_bound(keyword_names.begin(), keyword_names.end(), key);
      if (it == keyword_names.end() || *it != key) continue;
      const Value*& at = members_[static_cast<std::size_t>(it - keyword_names.begin())];
      if (at == nullptr) at = &slots[i + 1];
    }
  }

  // The keyword's value, or nullptr.
  const Value* find(Keyword k) const { return members_[static_cast<std::size_t>(k)]; }

 private:
  std::array<const Value*, keyword_names.size()> members_{};
};

}  // namespace kvq::serial::detail
