#include "kvq/core/text_codecs.hpp"

#include "kvq/serial/utf8.hpp"

namespace kvq::serial {

namespace {

// A string, or bytes that are valid UTF-8 (other bytes are an invalid value).
std::expected<std::string_view, Error> read_text_value(const Value& v, const ReadContext& cx,
                                                       std::string_view expected = "a string") {
  if (v.kind() == Kind::Bytes) {
    if (utf8_error(v.as_text())) return std::unexpected(cx.invalid_value(v, expected));
    return v.as_text();
  }
  return read_str(v, cx, expected);
}

// Reads the text and hands it to `parse`, whose error text becomes the reading error.
template <class Parse>
auto parse_text(const Value& v, ReadContext& cx, Parse parse)
    -> std::expected<typename decltype(parse(std::string_view{}))::value_type, Error> {
  auto text = read_text_value(v, cx);
  if (!text) return std::unexpected(std::move(text.error()));
  auto parsed = parse(*text);
  if (!parsed) return std::unexpected(cx.at(errors::custom(parsed.error().to_string()), v));
  return std::move(*parsed);
}

}  // namespace

std::expected<core::ArcStr, Error> Codec<core::ArcStr>::read(const Value& v, ReadContext& cx) {
  auto text = read_str(v, cx, "tuple struct ArcStr");
  if (!text) return std::unexpected(std::move(text.error()));
  return core::ArcStr(*text);
}
Value Codec<core::ArcStr>::write(const core::ArcStr& x, const WriteContext&) {
  return Value::text(std::string(x.as_str()));
}

std::expected<core::EthAddress, Error> Codec<core::EthAddress>::read(const Value& v, ReadContext& cx) {
  return parse_text(v, cx, [](std::string_view t) { return core::EthAddress::from_str(t); });
}
Value Codec<core::EthAddress>::write(const core::EthAddress& x, const WriteContext&) {
  return Value::text(std::string(x.as_str()));
}

std::expected<core::Identifier, Error> Codec<core::Identifier>::read(const Value& v, ReadContext& cx) {
  return parse_text(v, cx, [](std::string_view t) { return core::Identifier::create(t); });
}
Value Codec<core::Identifier>::write(const core::Identifier& x, const WriteContext&) {
  return Value::text(std::string(x.as_str()));
}

std::expected<core::IdentifierOrAddr, Error> Codec<core::IdentifierOrAddr>::read(const Value& v, ReadContext& cx) {
  return parse_text(v, cx, [](std::string_view t) { return core::IdentifierOrAddr::from_str(t); });
}
Value Codec<core::IdentifierOrAddr>::write(const core::IdentifierOrAddr& x, const WriteContext&) {
  return Value::text(std::string(x.as_str()));
}

std::expected<core::TokenSymbol, Error> Codec<core::TokenSymbol>::read(const Value& v, ReadContext& cx) {
  return parse_text(v, cx, [](std::string_view t) { return core::TokenSymbol::create(t); });
}
Value Codec<core::TokenSymbol>::write(const core::TokenSymbol& x, const WriteContext&) {
  return Value::text(std::string(x.as_str()));
}

std::expected<core::TokenSymbolPair, Error> Codec<core::TokenSymbolPair>::read(const Value& v, ReadContext& cx) {
  return parse_text(v, cx, [](std::string_view t) { return core::TokenSymbolPair::from_str(t); });
}
Value Codec<core::TokenSymbolPair>::write(const core::TokenSymbolPair& x, const WriteContext&) {
  return Value::text(x.to_string());
}

}  // namespace kvq::serial
