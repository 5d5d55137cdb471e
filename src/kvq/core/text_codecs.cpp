/*
 * Reads and writes the text-backed value types as plain strings and builds their schemas. On
 * reading, parse_text takes the text from the reader and passes it to the type's own factory,
 * turning a refusal into an error located at the value read. On writing, text_of supplies the
 * string. Schemas are requested by type name from the generator, with a builder that produces the
 * definition's content.
 */
#include "kvq/core/text_codecs.hpp"

#include "kvq/base/try.hpp"
#include "kvq/core/pattern.hpp"
#include "kvq/serial/schema.hpp"

namespace kvq::serial {

namespace {

// Reads the text (a MessagePack bin holding UTF-8 counts as text) and hands it to
// `parse`, whose error text becomes the reading error.
template <class Parse>
auto parse_text(Reader& r, Parse parse)
    -> std::expected<typename decltype(parse(std::string_view{}))::value_type, Error> {
  auto v = KVQ_TRY(r.text_scalar());
  auto text = KVQ_TRY(read_str(*v, r.cx()));
  auto parsed = parse(text);
  if (!parsed) return std::unexpected(r.at(errors::custom(parsed.error().to_string()), *v));
  return std::move(*parsed);
}

}  // namespace

std::expected<core::ArcStr, Error> Codec<core::ArcStr>::read(Reader& r) {
  // Wraps the text without a parse step, so the errors here come from reading the string alone.
  return core::ArcStr(KVQ_TRY(read_str(r, "tuple struct ArcStr")));
}

namespace {
// Picks the factory at compile time: from_str when the type has one, otherwise create.
// TokenSymbolPair takes the first branch and TokenSymbol the second; their error types differ, but
// parse_text needs only to_string() from either.
template <class T>
auto parse(std::string_view text) {
  if constexpr (requires { T::from_str(text); })
    return T::from_str(text);
  else
    return T::create(text);
}

// A pair holds two symbols and has no as_str(), so this overload, which wins over the template for
// pairs, joins them as base/quote.
std::string text_of(const core::TokenSymbolPair& pair) { return pair.to_string(); }
template <class T>
std::string text_of(const T& x) {
  return std::string(x.as_str());
}
}  // namespace

#define KVQ_CORE_TEXT_CODEC(Type)                                                                 \
  std::expected<Type, Error> Codec<Type>::read(Reader& r) { return parse_text(r, &parse<Type>); } \
  Value Codec<Type>::write(const Type& x, const WriteContext&) { return Value::text(text_of(x)); }

// A type added here also needs its Codec declared in the header, a from_str or create whose error
// has to_string(), and either as_str() or its own text_of overload.
KVQ_CORE_TEXT_CODEC(core::EthAddress)
KVQ_CORE_TEXT_CODEC(core::Identifier)
KVQ_CORE_TEXT_CODEC(core::IdentifierOrAddr)
KVQ_CORE_TEXT_CODEC(core::TokenSymbol)
KVQ_CORE_TEXT_CODEC(core::TokenSymbolPair)

#undef KVQ_CORE_TEXT_CODEC

Value Codec<core::ArcStr>::write(const core::ArcStr& x, const WriteContext&) { return Value::text(text_of(x)); }

namespace {

// Returns the schema itself, not a reference to it, so it can serve both as the builder of the
// ArcStr definition and as the base to which Identifier adds its pattern.
Value arc_str_in_place(SchemaGenerator&) {
  return with_description(string_schema(),
                          "[ArcStr] allows us to have immutable str that can be cheaply cloned and possibly cheaply "
                          "compared if they have the same pointer.");
}

// Publishes the same source text that check_pattern quotes. The matcher is separate code, so a
// change to either the text or the matcher needs the same change in the other.
Value with_pattern(Value schema, const core::Pattern& pattern) {
  schema.insert(std::string("pattern"), Value::text(std::string(pattern.source)));
  return schema;
}

}  // namespace

Value Codec<core::ArcStr>::schema(SchemaGenerator& g) {
  return g.definition_reference("ArcStr", "ArcStr", arc_str_in_place);
}

Value Codec<core::EthAddress>::schema(SchemaGenerator& g) {
  return g.definition_reference("EthAddress", "EthAddress", [](SchemaGenerator&) {
    return with_pattern(string_schema(), core::kEthAddressPattern);
  });
}

// The shared text's own string schema, with the pattern beside its type.
Value Codec<core::Identifier>::schema(SchemaGenerator& g) {
  return g.definition_reference("Identifier", "Identifier", [](SchemaGenerator& inner) {
    return with_pattern(arc_str_in_place(inner), core::kIdentifierPattern);
  });
}

// Addresses first: the reader, too, takes a text beginning with "0x" as an address.
Value Codec<core::IdentifierOrAddr>::schema(SchemaGenerator& g) {
  return g.definition_reference("IdentifierOrAddr", "IdentifierOrAddr", [](SchemaGenerator& inner) {
    Value out = Value::object();
    // Going through the two codecs' schema functions keeps each pattern stated in one place.
    out.insert(std::string("anyOf"),
               Value::array({Codec<core::EthAddress>::schema(inner), Codec<core::Identifier>::schema(inner)}));
    return out;
  });
}

Value Codec<core::TokenSymbol>::schema(SchemaGenerator& g) {
  // The builder is ArcStr's schema function, which itself goes through definition_reference, so
  // this definition refers to ArcStr and does not copy its string schema.
  return g.definition_reference("TokenSymbol", "TokenSymbol", &Codec<core::ArcStr>::schema);
}

}  // namespace kvq::serial
