#pragma once
// Document forms of conditions, as the agents of a saved simulator hold them:
//   Condition:            {"Uninit":"text"} or {"Init":I}
//   InitializedCondition: {"condition":C,"fields":[M,...]}
//   CheckedCondition:     {"tree":B,"parameter_signature":n}   (struct "Condition")
//   RequiredMetric:       {"Instant":F} or {"Timeseries":F}
// Records are also read from arrays. The signature is an unsigned 64-bit integer,
// exact over its whole range. Nothing is checked again on reading, and each
// condition read gets its own initialised record.
#include "kvq/lang/condition.hpp"
#include "kvq/serial/codec.hpp"

namespace kvq::serial {

#define KVQ_LANG_CONDITION_CODEC(Type)                        \
  template <>                                                 \
  struct Codec<Type> {                                        \
    static std::expected<Type, Error> read(Reader& r);        \
    static Value write(const Type& x, const WriteContext& w); \
  };

KVQ_LANG_CONDITION_CODEC(lang::RequiredMetric)
KVQ_LANG_CONDITION_CODEC(lang::Condition)

#undef KVQ_LANG_CONDITION_CODEC

template <>
struct Codec<lang::CheckedCondition> : DeclaredRecord<lang::CheckedCondition> {};
template <>
struct Codec<lang::InitializedCondition> : DeclaredRecord<lang::InitializedCondition> {};

}  // namespace kvq::serial
