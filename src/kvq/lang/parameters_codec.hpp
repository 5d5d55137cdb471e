#pragma once
// Document forms of the parameters, as a saved simulator holds them:
//   Parameters:       {"start_date":"2024-01-01T00:00:00Z","custom_functions":{name:F},"registry":R}
//   SealedParameters: {"internal":Parameters,"signature":n}
// both also read from arrays in that order. The start date is read with any
// offset and written in UTC; a function name given twice keeps the later entry;
// the signature is a plain unsigned 64-bit integer, exact over its whole range,
// and is taken as stored.
#include "kvq/lang/parameters.hpp"
#include "kvq/serial/codec.hpp"

namespace kvq::serial {

template <>
struct Codec<lang::Signature> : NewtypeCodec<&lang::Signature::value> {};
template <>
struct Codec<lang::Parameters> : DeclaredRecord<lang::Parameters> {};
template <>
struct Codec<lang::SealedParameters> : DeclaredRecord<lang::SealedParameters> {};

}  // namespace kvq::serial
