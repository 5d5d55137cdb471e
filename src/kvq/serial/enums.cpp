#include "kvq/serial/enums.hpp"

#include <fmt/format.h>

namespace kvq::serial {
namespace {

std::expected<std::size_t, Error> variant_by_name(const Value& name, const ReadContext& cx,
                                                  std::span<const std::string_view> variants) {
  for (std::size_t i = 0; i < variants.size(); ++i)
    if (variants[i] == name.as_text()) return i;
  return std::unexpected(cx.at(errors::unknown_variant(name.as_text(), variants.data(), variants.size()), name));
}

}  // namespace

std::expected<std::size_t, Error> read_variant_identifier(const Value& v, const ReadContext& cx,
                                                          std::span<const std::string_view> variants) {
  if (v.is_text()) return variant_by_name(v, cx, variants);
  if (v.kind() == Kind::UInt) {
    if (v.as_uint() < variants.size()) return static_cast<std::size_t>(v.as_uint());
    return std::unexpected(cx.invalid_value(v, fmt::format("variant index 0 <= i < {}", variants.size())));
  }
  return std::unexpected(cx.invalid_type(v, "variant identifier"));
}

std::expected<VariantChoice, Error> read_external(const Value& v, const ReadContext& cx, std::string_view enum_name,
                                                  std::span<const std::string_view> variants) {
  if (v.is_text()) {
    auto index = read_variant_identifier(v, cx, variants);
    if (!index) return std::unexpected(std::move(index.error()));
    return VariantChoice{*index, nullptr, &v};
  }
  if (v.is_map()) {
    if (v.member_count() != 1) {
      // A JSON reader expects exactly one member: anything else is where it
      // wanted a value; the other formats report the map's length.
      if (v.origin == Format::Json)
        return std::unexpected(v.member_count() == 0 ? cx.at_end(Error("expected value"), v)
                                                     : cx.at(Error("expected value"), v.key(1)));
      return std::unexpected(cx.at(errors::invalid_length(v.member_count(), "map with a single key"), v));
    }
    auto index = read_variant_identifier(v.key(0), cx, variants);
    if (!index) return std::unexpected(std::move(index.error()));
    return VariantChoice{*index, &v.member(0), &v.key(0)};
  }
  if (v.kind() == Kind::UInt && v.origin != Format::Json) {
    auto index = read_variant_identifier(v, cx, variants);
    if (!index) return std::unexpected(std::move(index.error()));
    return VariantChoice{*index, nullptr, &v};
  }
  if (v.origin == Format::Json) return std::unexpected(cx.at(Error("expected value"), v));
  return std::unexpected(cx.invalid_type(v, fmt::format("enum {}", enum_name)));
}

std::expected<void, Error> expect_unit_body(const VariantChoice& c, const ReadContext& cx) {
  if (!c.body || c.body->is_null()) return {};
  return std::unexpected(cx.invalid_type(*c.body, "unit"));
}

std::expected<const Value*, Error> expect_body(const VariantChoice& c, const ReadContext& cx, std::string_view kind) {
  if (c.body) return c.body;
  return std::unexpected(cx.at(errors::invalid_type("unit variant", kind), *c.name));
}

std::expected<InternalChoice, Error> read_internal(const Value& v, const ReadContext& cx, std::string_view enum_name,
                                                   std::string_view tag_key,
                                                   std::span<const std::string_view> variants) {
  if (!v.is_map()) return std::unexpected(cx.invalid_type(v, fmt::format("internally tagged enum {}", enum_name)));
  const Value* tag = nullptr;
  Value body = Value::map();
  body.reserve(v.member_count());
  for (std::size_t i = 0; i < v.member_count(); ++i) {
    const Value& key = v.key(i);
    if (key.is_text() && key.as_text() == tag_key) {
      if (tag) return std::unexpected(cx.at(errors::duplicate_field(tag_key), key));
      tag = &v.member(i);
      continue;
    }
    body.insert(key, v.member(i));
  }
  if (!tag) return std::unexpected(cx.at_end(errors::missing_field(tag_key), v));
  auto index = read_variant_identifier(*tag, cx, variants);
  if (!index) return std::unexpected(std::move(index.error()));
  body.start = v.start;
  body.end = v.end;
  body.origin = v.origin;
  return InternalChoice{*index, std::move(body)};
}

Error untagged_mismatch(const Value& v, const ReadContext& cx, std::string_view enum_name) {
  return cx.at_end(errors::untagged_no_match(enum_name), v);
}

std::expected<FlattenedChoice, Error> read_flattened(const Value& rest, const ReadContext& cx,
                                                     std::string_view enum_name,
                                                     std::span<const std::string_view> variants) {
  for (std::size_t m = 0; m < rest.member_count(); ++m) {
    const Value& key = rest.key(m);
    if (!key.is_text()) continue;
    for (std::size_t i = 0; i < variants.size(); ++i)
      if (variants[i] == key.as_text()) return FlattenedChoice{i, m, &rest.member(m)};
  }
  return std::unexpected(cx.at_end(errors::flattened_no_variant(enum_name), rest));
}

Value external(std::string_view variant, Value body) {
  Value out = Value::map();
  out.insert(std::string(variant), std::move(body));
  return out;
}

Value unit_variant(std::string_view variant) { return Value::text(std::string(variant)); }

}  // namespace kvq::serial
