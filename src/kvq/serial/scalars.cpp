#include <fmt/format.h>

#include <limits>

#include "kvq/serial/codec.hpp"
#include "kvq/serial/sequence_end.hpp"
#include "kvq/serial/utf8.hpp"

namespace kvq::serial {

Error extra_elements(const Value& v, const ReadContext& cx, std::size_t expected_count) {
  switch (v.origin) {
    case Format::MsgPack: return Error(fmt::format("array had incorrect length, expected {}", expected_count));
    case Format::Json: return cx.at(Error("trailing characters"), v.items()[expected_count]);
    default: return cx.at(errors::invalid_length(v.items().size(), "fewer elements in sequence"), v);
  }
}

std::expected<u128, Error> read_unsigned(const Value& v, const ReadContext& cx, u128 max, std::string_view expected) {
  switch (v.kind()) {
    case Kind::UInt:
      if (v.as_uint() <= max) return v.as_uint();
      return std::unexpected(cx.invalid_value(v, expected));
    case Kind::NegInt: return std::unexpected(cx.invalid_value(v, expected));
    default: return std::unexpected(cx.wrong_number_kind(v, expected));
  }
}

std::expected<i128, Error> read_signed(const Value& v, const ReadContext& cx, i128 min, i128 max,
                                       std::string_view expected) {
  switch (v.kind()) {
    case Kind::UInt:
      if (v.as_uint() <= static_cast<u128>(max)) return static_cast<i128>(v.as_uint());
      return std::unexpected(cx.invalid_value(v, expected));
    case Kind::NegInt:
      if (v.as_negint() >= min) return v.as_negint();
      return std::unexpected(cx.invalid_value(v, expected));
    default: return std::unexpected(cx.wrong_number_kind(v, expected));
  }
}

std::expected<double, Error> read_f64(const Value& v, const ReadContext& cx) {
  if (v.is_number()) return v.to_double();
  // A text document writes a NaN or infinity as null; so that what is written
  // reads back, null reads as NaN there. MessagePack keeps the float's bits.
  if (v.is_null() && v.origin != Format::MsgPack) return std::numeric_limits<double>::quiet_NaN();
  return std::unexpected(cx.wrong_number_kind(v, "f64"));
}

std::expected<bool, Error> read_bool(const Value& v, const ReadContext& cx) {
  if (v.kind() == Kind::Bool) return v.as_bool();
  return std::unexpected(cx.invalid_type(v, "a boolean"));
}

std::expected<std::string_view, Error> read_str(const Value& v, const ReadContext& cx, std::string_view expected) {
  if (!v.is_text()) return std::unexpected(cx.invalid_type(v, expected));
  if (!v.valid_utf8) return std::unexpected(Error("string found to be invalid utf8: " + *utf8_error(v.as_text())));
  return v.as_text();
}

std::expected<std::string, Error> read_string(const Value& v, const ReadContext& cx) {
  auto s = read_str(v, cx);
  if (!s) return std::unexpected(std::move(s.error()));
  return std::string(*s);
}

std::expected<std::vector<std::uint8_t>, Error> read_byte_array(const Value& v, const ReadContext& cx) {
  std::vector<std::uint8_t> out;
  if (v.kind() == Kind::Bytes) {
    out.assign(v.as_text().begin(), v.as_text().end());
    return out;
  }
  if (!v.is_array()) return std::unexpected(cx.invalid_type(v, "a sequence"));
  out.reserve(v.items().size());
  for (const Value& item : v.items()) {
    auto b = read_unsigned(item, cx, 255, "u8");
    if (!b) return std::unexpected(std::move(b.error()));
    out.push_back(static_cast<std::uint8_t>(*b));
  }
  return out;
}

Value bytes_as_array(const std::vector<std::uint8_t>& bytes) {
  std::vector<Value> items;
  items.reserve(bytes.size());
  for (std::uint8_t b : bytes) items.push_back(Value::uint(b));
  return Value::array(std::move(items));
}

std::expected<void, Error> read_unit(const Value& v, const ReadContext& cx, std::string_view expected) {
  if (v.is_null()) return {};
  return std::unexpected(cx.invalid_type(v, expected));
}

std::expected<const Value*, Error> sequence_of(const Value& v, const ReadContext& cx, Value& scratch,
                                               std::string_view expected) {
  if (v.is_array()) return &v;
  if (v.kind() == Kind::Bytes && v.origin == Format::MsgPack) {
    scratch = Value::array();
    scratch.reserve(v.as_text().size());
    for (char c : v.as_text()) {
      Value b = Value::uint(static_cast<unsigned char>(c));
      b.origin = Format::MsgPack;
      b.marker = static_cast<unsigned char>(c) < 0x80 ? static_cast<std::uint8_t>(c) : 0xcc;
      scratch.push(std::move(b));
    }
    scratch.origin = Format::MsgPack;
    scratch.marker = v.marker;
    scratch.start = v.start;
    scratch.end = v.end;
    return &scratch;
  }
  return std::unexpected(cx.invalid_type(v, expected));
}

std::expected<std::span<const Value>, Error> read_tuple(const Value& v, const ReadContext& cx, std::size_t n,
                                                        std::string_view expected) {
  if (!v.is_array()) return std::unexpected(cx.invalid_type(v, expected));
  auto items = v.items();
  if (items.size() < n) return std::unexpected(cx.at_end(errors::invalid_length(items.size(), expected), v));
  if (items.size() > n) return std::unexpected(extra_elements(v, cx, n));
  return items;
}

}  // namespace kvq::serial
