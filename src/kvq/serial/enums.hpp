#pragma once
// The enumeration forms, as helpers a type's codec calls:
//  - externally tagged: "Name" (unit variant) or {"Name": body};
//  - internally tagged: {"type": "Name", ...the body's own keys};
//  - untagged: each form tried in order on the same buffered value;
//  - flattened: the variant's key stands among the owning record's keys.
#include <cstddef>
#include <expected>
#include <span>
#include <string_view>

#include "kvq/serial/error.hpp"
#include "kvq/serial/read_context.hpp"
#include "kvq/serial/value.hpp"

namespace kvq::serial {

struct VariantChoice {
  std::size_t index = 0;
  // The variant's body; nullptr when the variant was given by name alone.
  const Value* body = nullptr;
  // The value that named the variant (the text, or the one key).
  const Value* name = nullptr;
};

// A variant identifier: its name (exact) or, as an integer, its index
// ("invalid value: integer `5`, expected variant index 0 <= i < 3").
std::expected<std::size_t, Error> read_variant_identifier(const Value& v, const ReadContext& cx,
                                                          std::span<const std::string_view> variants);

// Externally tagged: a text names a unit variant, a one-member map a variant
// with a body. Unknown names fail with "unknown variant `x`, expected ...".
std::expected<VariantChoice, Error> read_external(const Value& v, const ReadContext& cx,
                                                  std::string_view enum_name,
                                                  std::span<const std::string_view> variants);

// Checks the body of a unit variant (absent or null).
std::expected<void, Error> expect_unit_body(const VariantChoice& c, const ReadContext& cx);
// The body of a variant that needs one; a bare name fails with
// "invalid type: unit variant, expected {kind}" ("newtype variant", "struct variant", "tuple variant").
std::expected<const Value*, Error> expect_body(const VariantChoice& c, const ReadContext& cx,
                                               std::string_view kind);

// Internally tagged: `v` must be a map holding `tag_key` once
// ("invalid type: ..., expected internally tagged enum X", "missing field `type`").
// Returns the variant and the body: the map without the tag member.
struct InternalChoice {
  std::size_t index = 0;
  Value body;
};
std::expected<InternalChoice, Error> read_internal(const Value& v, const ReadContext& cx,
                                                   std::string_view enum_name, std::string_view tag_key,
                                                   std::span<const std::string_view> variants);

// "data did not match any variant of untagged enum X", placed at the end of `v`.
Error untagged_mismatch(const Value& v, const ReadContext& cx, std::string_view enum_name);

// Tries each reader in order on the same value; the first success wins.
template <class T, class... Readers>
std::expected<T, Error> read_untagged(const Value& v, ReadContext& cx, std::string_view enum_name,
                                      Readers&&... readers) {
  std::expected<T, Error> result = std::unexpected(Error());
  bool matched = false;
  (
      [&] {
        if (matched) return;
        auto r = readers(v, cx);
        if (r) {
          result = std::move(r);
          matched = true;
        }
      }(),
      ...);
  if (!matched) return std::unexpected(untagged_mismatch(v, cx, enum_name));
  return result;
}

// Flattened: finds, in document order, the first member of `rest` whose key
// names a variant. None: "no variant of enum X found in flattened data".
struct FlattenedChoice {
  std::size_t index = 0;     // the variant
  std::size_t member = 0;    // which member of `rest` held it
  const Value* body = nullptr;
};
std::expected<FlattenedChoice, Error> read_flattened(const Value& rest, const ReadContext& cx,
                                                     std::string_view enum_name,
                                                     std::span<const std::string_view> variants);

// Writing: {"Name": body}, or the bare name for a unit variant.
Value external(std::string_view variant, Value body);
Value unit_variant(std::string_view variant);

}  // namespace kvq::serial
