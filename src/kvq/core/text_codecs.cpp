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

namespace {
template <class T>
auto parse(std::string_view text) {
  if constexpr (requires { T::from_str(text); }) return T::from_str(text);
  else return T::create(text);
}

std::string text_of(const core::TokenSymbolPair& pair) { return pair.to_string(); }
template <class T>
std::string text_of(const T& x) { return std::string(x.as_str()); }
}  // namespace

#define KVQ_CORE_TEXT_CODEC(Type)                                                    \
  std::expected<Type, Error> Codec<Type>::read(const Value& v, ReadContext& cx) {    \
    return parse_text(v, cx, &parse<Type>);                                          \
  }                                                                                  \
  Value Codec<Type>::write(const Type& x, const WriteContext&) { return Value::text(text_of(x)); }

KVQ_CORE_TEXT_CODEC(core::EthAddress)
KVQ_CORE_TEXT_CODEC(core::Identifier)
KVQ_CORE_TEXT_CODEC(core::IdentifierOrAddr)
KVQ_CORE_TEXT_CODEC(core::TokenSymbol)
KVQ_CORE_TEXT_CODEC(core::TokenSymbolPair)

#undef KVQ_CORE_TEXT_CODEC

Value Codec<core::ArcStr>::write(const core::ArcStr& x, const WriteContext&) { return Value::text(text_of(x)); }

}  // namespace kvq::serial
