#pragma once
// Document forms of the expression language's trees, as stored in a saved
// simulator. Enumerations are externally tagged: a variant without fields is its
// name, one with one field {"Name":field}, one with more {"Name":[fields...]};
// structs are objects in field order (also read from arrays). Decimals are
// strings of their printed text ("NaN" when absent).
#include "kvq/lang/custom_function.hpp"
#include "kvq/lang/syntax_tree.hpp"
#include "kvq/serial/codec.hpp"

namespace kvq::serial {

#define KVQ_LANG_TREE_CODEC(Type)                             \
  template <>                                                 \
  struct Codec<Type> {                                        \
    static std::expected<Type, Error> read(Reader& r);        \
    static Value write(const Type& x, const WriteContext& w); \
  };

KVQ_LANG_TREE_CODEC(lang::Identifier)
KVQ_LANG_TREE_CODEC(lang::TimeExpr)
KVQ_LANG_TREE_CODEC(lang::BoundExpr)
KVQ_LANG_TREE_CODEC(lang::VecExpr)
KVQ_LANG_TREE_CODEC(lang::NumExpr)
KVQ_LANG_TREE_CODEC(lang::BoolExpr)
KVQ_LANG_TREE_CODEC(lang::Statement)

#undef KVQ_LANG_TREE_CODEC

template <>
struct Codec<lang::Window> : DeclaredRecord<lang::Window> {};
template <>
struct Codec<lang::CustomFunction> : DeclaredRecord<lang::CustomFunction> {};

}  // namespace kvq::serial
