#pragma once
// Document forms of the text-based value types: each is written as the plain
// string of its text and read from a text value through its own parser, whose
// error text becomes the reading error.
#include "kvq/core/arc_str.hpp"
#include "kvq/core/eth_address.hpp"
#include "kvq/core/identifier.hpp"
#include "kvq/core/token_symbol.hpp"
#include "kvq/serial/codec.hpp"

namespace kvq::serial {

#define KVQ_CORE_TEXT_CODEC(Type, ...)                      \
  template <>                                               \
  struct Codec<Type> {                                      \
    static std::expected<Type, Error> read(Reader& r);      \
    static Value write(const Type& x, const WriteContext&); \
    __VA_ARGS__                                             \
  };
#define KVQ_CORE_TEXT_SCHEMA static Value schema(SchemaGenerator& g);

// Definition "ArcStr": a string, with the type's description.
template <>
struct Codec<core::ArcStr> {
  static std::expected<core::ArcStr, Error> read(Reader& r);
  static Value write(const core::ArcStr& x, const WriteContext&);
  static Value schema(SchemaGenerator& g);
};

// Definitions "EthAddress" (a string of the address pattern), "Identifier" (the
// shared text's string with the identifier pattern), "IdentifierOrAddr" (anyOf
// the two) and "TokenSymbol" (a reference to "ArcStr": the symbol's rule is a
// validation rule, not a schema pattern).
KVQ_CORE_TEXT_CODEC(core::EthAddress, KVQ_CORE_TEXT_SCHEMA)
KVQ_CORE_TEXT_CODEC(core::Identifier, KVQ_CORE_TEXT_SCHEMA)
KVQ_CORE_TEXT_CODEC(core::IdentifierOrAddr, KVQ_CORE_TEXT_SCHEMA)
KVQ_CORE_TEXT_CODEC(core::TokenSymbol, KVQ_CORE_TEXT_SCHEMA)
KVQ_CORE_TEXT_CODEC(core::TokenSymbolPair)

#undef KVQ_CORE_TEXT_SCHEMA
#undef KVQ_CORE_TEXT_CODEC

}  // namespace kvq::serial
