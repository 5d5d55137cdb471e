#pragma once
// The keywords the schema compiler reads, and a schema object's members among
// them, sorted into place in one pass over its members: reading a keyword is then
// an index, not a search of the object per keyword asked for.
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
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

// In the order of `Keyword`, which is byte order: the keywords of one first byte are neighbours.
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

// The keywords of each first byte lie side by side: only they are compared.
struct KeywordSpan {
  std::uint8_t begin = 0, end = 0;
};
inline constexpr std::array<KeywordSpan, 256> keywords_by_first_byte = [] {
  std::array<KeywordSpan, 256> out{};
  for (std::size_t k = keyword_names.size(); k-- > 0;) {
    KeywordSpan& span = out[static_cast<unsigned char>(keyword_names[k][0])];
    if (span.end == 0) span.end = static_cast<std::uint8_t>(k + 1);
    span.begin = static_cast<std::uint8_t>(k);
  }
  return out;
}();

class SchemaKeywords {
 public:
  // The members of `schema` (an object or a map; for a map the first of a key).
  explicit SchemaKeywords(const Value& schema) {
    if (!schema.is_map()) return;
    const std::span<const Value> slots = schema.items();
    for (std::size_t i = 0; i + 1 < slots.size(); i += 2) {
      if (!slots[i].is_text()) continue;
      const std::size_t k = index_of(slots[i].as_text());
      if (k < members_.size() && members_[k] == nullptr) members_[k] = &slots[i + 1];
    }
  }

  // The keyword's value, or nullptr.
  const Value* find(Keyword k) const { return members_[static_cast<std::size_t>(k)]; }

 private:
  // The keyword's index, or keyword_names.size() for a key that is none.
  static std::size_t index_of(std::string_view key) {
    if (key.empty()) return keyword_names.size();
    const KeywordSpan span = keywords_by_first_byte[static_cast<unsigned char>(key[0])];
    for (std::size_t k = span.begin; k < span.end; ++k)
      if (keyword_names[k] == key) return k;
    return keyword_names.size();
  }

  std::array<const Value*, keyword_names.size()> members_{};
};

}  // namespace kvq::serial::detail
