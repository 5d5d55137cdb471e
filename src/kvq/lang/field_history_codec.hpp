#pragma once
// Document form of recorded observations: a map from field to its series (non-text
// keys are written as [field, series] pairs), each observation written as
// [block, value] with the value as decimal text ("NaN" when absent).
#include "kvq/lang/block_series.hpp"
#include "kvq/lang/field_history.hpp"
#include "kvq/serial/codec.hpp"

namespace kvq::serial {

template <>
struct Codec<lang::BlockValue> {
  static std::expected<lang::BlockValue, Error> read(Reader& r);
  static Value write(const lang::BlockValue& x, const WriteContext& w);
};

template <>
struct Codec<lang::FieldHistory> {
  static std::expected<lang::FieldHistory, Error> read(Reader& r);
  static Value write(const lang::FieldHistory& x, const WriteContext& w);
};

}  // namespace kvq::serial
