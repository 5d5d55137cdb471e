/*
 * Turns the written forms of an enumeration into a variant's index and a way to its body, and
 * builds the externally tagged form for writing. For the external form, begin_external leaves the
 * reader standing at the body, the VariantBody methods consume it, and only then may read_external
 * close the surrounding map. The internal form cannot be read in place, since the tag may come
 * after other members, so these are gathered into a map that is returned with the index. The
 * flattened form searches a map that was already held back. Names match exactly, byte for byte,
 * and variants are numbered by their place in the caller's list.
 */
#include "kvq/serial/enums.hpp"
#include "kvq/base/try.hpp"

#include "kvq/serial/detail/leftovers.hpp"
#include "kvq/serial/utf8.hpp"

#include <fmt/format.h>

namespace kvq::serial {
namespace {

// Scans the list in order, so a name listed twice yields its first index. The document's name goes
// through utf8_lossy for the error because a byte string need not be valid UTF-8.
std::expected<std::size_t, Error> variant_by_name(const Value& name, const ReadContext& cx,
                                                  std::span<const std::string_view> variants) {
  for (std::size_t i = 0; i < variants.size(); ++i)
    if (variants[i] == name.as_text()) return i;
  return std::unexpected(
      cx.at(errors::unknown_variant(utf8_lossy(name.as_text()), variants.data(), variants.size()), name));
}

}  // namespace

std::expected<std::size_t, Error> read_variant_identifier(const Value& v, const ReadContext& cx,
                                                          std::span<const std::string_view> variants) {
  // MessagePack writers may name the variant as a byte string.
  if (v.is_text() || v.kind() == Kind::Bytes) return variant_by_name(v, cx, variants);
  // With three variants, 0 to 2 are accepted as they stand and 3 is refused as an invalid value.
  // The bound is checked on the unsigned value before the cast, so a huge index cannot wrap into
  // range, and an empty list refuses every index.
  if (v.kind() == Kind::UInt) {
    if (v.as_uint() < variants.size()) return static_cast<std::size_t>(v.as_uint());
    return std::unexpected(cx.invalid_value(v, fmt::format("variant index 0 <= i < {}", variants.size())));
  }
  return std::unexpected(cx.invalid_type(v, "variant identifier"));
}

std::expected<detail::ExternalStart, Error> detail::begin_external(Reader& r, std::string_view enum_name,
                                                                   std::span<const std::string_view> variants) {
  auto kind = KVQ_TRY(r.peek());
  const bool json = r.format() == Format::Json;
  // A JSON number is kept out of this branch and ends in "expected value" below, so JSON never
  // selects a variant by index.
  if (kind == Next::Text || (kind == Next::Number && !json)) {
    // A variant named alone (or, outside JSON, by its index).
    auto name = KVQ_TRY(kind == Next::Text ? r.text_scalar() : r.scalar());
    // Outside MessagePack, a scalar that is neither text nor unsigned is refused here against the
    // enum's name. MessagePack lets it through to read_variant_identifier, which also takes bytes
    // and words its refusal as a variant identifier.
    if (name->kind() != Kind::Text && name->kind() != Kind::UInt && r.format() != Format::MsgPack)
      return std::unexpected(r.invalid_type(*name, fmt::format("enum {}", enum_name)));
    auto index = KVQ_TRY(read_variant_identifier(*name, r.cx(), variants));
    // False means no map was opened, so the caller has nothing to close and VariantBody reports no
    // body.
    return ExternalStart{index, false};
  }
  if (kind != Next::Map) {
    if (json) return std::unexpected(r.fail_next(Error("expected value")));
    if (r.format() == Format::MsgPack) {
      // MessagePack takes any other value as a variant named alone.
      auto name = KVQ_TRY(r.text_scalar());
      auto index = KVQ_TRY(read_variant_identifier(*name, r.cx(), variants));
      return ExternalStart{index, false};
    }
    return std::unexpected(r.wrong_type(fmt::format("enum {}", enum_name)));
  }
  auto opened = KVQ_TRY(r.open());
  // A JSON reader expects exactly one member and finds out as it goes; the other
  // formats announce the map's length and are held to it, MessagePack with its
  // container-size text.
  if (opened.length && *opened.length != 1) {
    if (r.format() == Format::MsgPack)
      return std::unexpected(Error(fmt::format("array had incorrect length, expected {}", *opened.length)));
    return std::unexpected(r.fail(errors::invalid_length(*opened.length, "map with a single key")));
  }
  auto more = KVQ_TRY(r.next_variant());
  if (!more) return std::unexpected(r.fail_next(Error("expected value")));
  auto name = KVQ_TRY(r.text_scalar());
  // JSON names a variant by a text only; anything else is judged as the value it is.
  if (json && !name->is_text()) return std::unexpected(r.invalid_type(*name, "variant identifier"));
  // The name is resolved to an index before the reader moves on to the value, because a scalar
  // handed out by a reader may borrow its bytes only until the next call.
  auto index = KVQ_TRY(read_variant_identifier(*name, r.cx(), variants));
  KVQ_TRY(r.map_value());
  return ExternalStart{index, true};
}

// A name alone has nothing left to consume. A written body must still be read, or the map around
// it could not be closed.
Step VariantBody::unit() {
  if (!has_body_) return {};
  return read_unit(r_, "unit");
}

std::expected<Reader*, Error> VariantBody::body(std::string_view kind) {
  if (has_body_) return &r_;
  // Raised on a variant already read: the message alone.
  return std::unexpected(errors::invalid_type("unit variant", kind));
}

// A variant named alone fails in body() before any element is read: "invalid type: unit variant,
// expected tuple variant". For type Shape, variant Line and count 2, the length expectation reads
// "tuple variant Shape::Line with 2 elements".
Step VariantBody::tuple(std::string_view type, std::string_view variant, std::size_t count,
                        FunctionRef<Step(Reader&, std::size_t)> each) {
  auto b = KVQ_TRY(body("tuple variant"));
  // The expectation texts are formed only when an error needs them.
  auto expected = [&](bool with_length) {
    return with_length ? fmt::format("tuple variant {}::{} with {} elements", type, variant, count)
                       : fmt::format("tuple variant {}::{}", type, variant);
  };
  return read_fixed(*b, expected, count, each);
}

std::expected<std::size_t, Error> read_unit_enum(Reader& r, std::string_view enum_name,
                                                 std::span<const std::string_view> variants) {
  // The index is known before the callback runs; unit() is called first so that a null body is
  // consumed by the time read_external closes the map.
  return read_external<std::size_t>(r, enum_name, variants, [](VariantBody& b) -> std::expected<std::size_t, Error> {
    KVQ_TRY(b.unit());
    return b.index();
  });
}

// One pass over the map: the tag member sets the index and every other member is moved into the
// body in the order met, whether it stands before or after the tag.
std::expected<InternalChoice, Error> read_internal(Reader& r, std::string_view enum_name, std::string_view tag_key,
                                                   std::span<const std::string_view> variants) {
  auto kind = KVQ_TRY(r.peek());
  if (kind != Next::Map) return std::unexpected(r.wrong_type(fmt::format("internally tagged enum {}", enum_name)));
  KVQ_TRY(r.open());
  std::optional<std::size_t> index;
  Value body = Value::map();
  // The body is read later, apart from this reader, so it records the format its members came
  // from.
  body.origin = r.format();
  for (;;) {
    auto more = KVQ_TRY(r.next());
    if (!more) break;
    auto key_kind = KVQ_TRY(r.peek());
    // A container cannot equal the text tag, so such a key needs no comparison.
    if (key_kind == Next::Seq || key_kind == Next::Map) {
      // A key that is a container (MessagePack, YAML) is held back whole with its value.
      auto k = r.value();
      if (!k) return std::unexpected(std::move(k.error()));
      KVQ_TRY(detail::hold_member(r, std::move(*k), body));
      continue;
    }
    auto key = KVQ_TRY(r.text_scalar());
    // Only a text key can be the tag; a byte-string key with the same spelling stays in the body
    // as an ordinary member.
    if (key->is_text() && key->as_text() == tag_key) {
      // A second tag is refused at its key, before its value is read, even if it would name the
      // same variant.
      if (index) return std::unexpected(r.fail(errors::duplicate_field(tag_key)));
      KVQ_TRY(r.map_value());
      auto tag = KVQ_TRY(r.scalar());
      index = KVQ_TRY(read_variant_identifier(*tag, r.cx(), variants));
      continue;
    }
    KVQ_TRY(detail::hold_member(r, *key, body));
  }
  // Known only once all members are read; an empty map also ends here.
  if (!index) return std::unexpected(r.fail(errors::missing_field(tag_key)));
  KVQ_TRY(r.close());
  return InternalChoice{*index, std::move(body)};
}

Error untagged_mismatch(std::string_view enum_name) { return errors::untagged_no_match(enum_name); }

Error untagged_mismatch(std::string_view enum_name, const Error& closest) {
  // The message stays the fixed mismatch text, while path, expectation, written text, choices and
  // progress come from the closest variant's error.
  return errors::untagged_no_match(enum_name).placed_as(closest);
}

// Members form the outer loop, so document order decides and not the order of variants. With
// variants a, b and keys x, b, a, the result is variant 1 at member 1, and the later key a is not
// looked at. The returned body points into `rest`, which must stay alive and unchanged while it is
// used.
std::expected<FlattenedChoice, Error> read_flattened(const Value& rest, std::string_view enum_name,
                                                     std::span<const std::string_view> variants) {
  for (std::size_t m = 0; m < rest.member_count(); ++m) {
    const Value& key = rest.key(m);
    if (!key.is_text()) continue;
    for (std::size_t i = 0; i < variants.size(); ++i)
      if (variants[i] == key.as_text()) return FlattenedChoice{i, m, &rest.member(m)};
  }
  return std::unexpected(errors::flattened_no_variant(enum_name));
}

// Takes the body by value and moves it in, so a caller that is done with its value can avoid a
// copy.
Value external(std::string_view variant, Value body) {
  Value out = Value::map();
  out.insert(std::string(variant), std::move(body));
  return out;
}

Value unit_variant(std::string_view variant) { return Value::text(std::string(variant)); }

}  // namespace kvq::serial
