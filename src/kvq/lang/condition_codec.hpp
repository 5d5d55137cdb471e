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

template <>
struct Codec<lang::RequiredMetric> {
  static std::expected<lang::RequiredMetric, Error> read(Reader& r);
  static Value write(const lang::RequiredMetric& x, const WriteContext& w);
};
template <>
struct Codec<lang::Condition> {
  static std::expected<lang::Condition, Error> read(Reader& r);
  static Value write(const lang::Condition& x, const WriteContext& w);
};

template <>
struct Codec<lang::CheckedCondition> : DeclaredRecord<lang::CheckedCondition> {};
template <>
struct Codec<lang::InitializedCondition> : DeclaredRecord<lang::InitializedCondition> {};

}  // namespace kvq::serial
