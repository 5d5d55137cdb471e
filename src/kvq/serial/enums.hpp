#pragma once
// The enumeration forms, as helpers a type's codec calls:
//  - externally tagged: "Name" (unit variant) or {"Name": body}, read in place;
//  - internally tagged: {"type": "Name", ...the body's own keys}, the body held back;
//  - untagged: the value held back, then each form tried in order;
//  - flattened: the variant's key stands among the owning record's keys.
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kvq/base/function_ref.hpp"
#include "kvq/serial/codec.hpp"
#include "kvq/serial/error.hpp"
#include "kvq/serial/reader.hpp"
#include "kvq/serial/value.hpp"

namespace kvq::serial {

// A variant identifier: its name (exact) or, as an integer, its index
// ("invalid value: integer `5`, expected variant index 0 <= i < 3").
std::expected<std::size_t, Error> read_variant_identifier(const Value& v, const ReadContext& cx,
                                                          std::span<const std::string_view> variants);

// The variant an externally tagged value chose, and its body, which the reader
// stands at when there is one.
class VariantBody {
 public:
  VariantBody(Reader& r, std::size_t index, bool has_body) : r_(r), index_(index), has_body_(has_body) {}

  std::size_t index() const { return index_; }
  bool has_body() const { return has_body_; }

  // A variant without fields: its name alone, or a null body ("expected unit" otherwise).
  Step unit();
  // The reader at the body of a variant that needs one; its name alone fails with
  // "invalid type: unit variant, expected {kind}" ("newtype variant", "struct variant").
  std::expected<Reader*, Error> body(std::string_view kind);
  // A one-field variant's field.
  template <class T>
  std::expected<T, Error> newtype() {
    auto b = body("newtype variant");
    if (!b) return std::unexpected(std::move(b.error()));
    return Codec<T>::read(**b);
  }
  // A variant of `count` fields, as the array of them: "tuple variant {type}::{variant}"
  // is the expectation, "... with N elements" the length expectation.
  Step tuple(std::string_view type, std::string_view variant, std::size_t count,
             FunctionRef<Step(Reader&, std::size_t)> each);

 private:
  Reader& r_;
  std::size_t index_;
  bool has_body_;
};

// Externally tagged: a text names a unit variant, a one-member map a variant
// with a body, which `read_variant(VariantBody&)` reads. Unknown names fail with
// "unknown variant `x`, expected ...".
template <class T, class F>
std::expected<T, Error> read_external(Reader& r, std::string_view enum_name, std::span<const std::string_view> variants,
                                      F&& read_variant);

namespace detail {
// Reads up to the body (or the unit variant's name); `in_map` says whether the
// map around the body must be closed after it.
struct ExternalStart {
  std::size_t index;
  bool in_map;
};
std::expected<ExternalStart, Error> begin_external(Reader& r, std::string_view enum_name,
                                                   std::span<const std::string_view> variants);
}  // namespace detail

template <class T, class F>
std::expected<T, Error> read_external(Reader& r, std::string_view enum_name, std::span<const std::string_view> variants,
                                      F&& read_variant) {
  auto start = detail::begin_external(r, enum_name, variants);
  if (!start) return std::unexpected(std::move(start.error()));
  VariantBody body(r, start->index, start->in_map);
  std::expected<T, Error> out = read_variant(body);
  if (out && start->in_map) {
    if (auto closed = r.close_single(); !closed) return std::unexpected(std::move(closed.error()));
  }
  return out;
}

// An enumeration whose variants have no fields: the index of the variant read
// ("Name" or {"Name": null}).
std::expected<std::size_t, Error> read_unit_enum(Reader& r, std::string_view enum_name,
                                                 std::span<const std::string_view> variants);

// Internally tagged: `r`'s next value must be a map holding `tag_key` once
// ("invalid type: ..., expected internally tagged enum X", "missing field `type`").
// Returns the variant and the body: the map without the tag member, held back.
struct InternalChoice {
  std::size_t index = 0;
  Value body;
};
std::expected<InternalChoice, Error> read_internal(Reader& r, std::string_view enum_name, std::string_view tag_key,
                                                   std::span<const std::string_view> variants);

// "data did not match any variant of untagged enum X" (the message alone: the
// value was held back).
Error untagged_mismatch(std::string_view enum_name);
// The same, placed where the variant that got furthest (`closest`, the first of
// those that got as far) failed: its path, what was expected there and what was written.
Error untagged_mismatch(std::string_view enum_name, const Error& closest);

// Holds the next value back and tries each reader in order on it; the first
// success wins. Each reader is called with a reader over the held-back value.
// When none reads, the error is the fixed mismatch text placed as the closest
// variant's error: the one that recognised the most before failing.
template <class T, class... Readers>
std::expected<T, Error> read_untagged(Reader& r, std::string_view enum_name, Readers&&... readers) {
  auto held = r.value();
  if (!held) return std::unexpected(std::move(held.error()));
  std::expected<T, Error> result = std::unexpected(Error());
  std::optional<Error> closest;
  bool matched = false;
  (
      [&] {
        if (matched) return;
        ValueReader vr(*held, r.leftovers(), r.cx().secrets());
        auto x = readers(vr);
        if (x) {
          result = std::move(x);
          matched = true;
        } else if (!closest || x.error().progress() > closest->progress()) {
          closest = std::move(x.error());
        }
      }(),
      ...);
  if (!matched) return std::unexpected(closest ? untagged_mismatch(enum_name, *closest) : untagged_mismatch(enum_name));
  return result;
}

// Flattened: finds, in document order, the first member of the held-back
// `rest` whose key names a variant. None: "no variant of enum X found in flattened data".
struct FlattenedChoice {
  std::size_t index = 0;   // the variant
  std::size_t member = 0;  // which member of `rest` held it
  const Value* body = nullptr;
};
std::expected<FlattenedChoice, Error> read_flattened(const Value& rest, std::string_view enum_name,
                                                     std::span<const std::string_view> variants);

// Writing: {"Name": body}, or the bare name for a unit variant.
Value external(std::string_view variant, Value body);
Value unit_variant(std::string_view variant);

}  // namespace kvq::serial
