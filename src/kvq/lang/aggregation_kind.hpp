#pragma once
// How an aggregation target of the simulator combines its source fields.
// Written "Sum"; read from "Sum" or {"Sum":null}.
#include <cstdint>

#include "kvq/serial/codec.hpp"

namespace kvq::lang {

enum class AggregationKind : std::uint8_t { Sum };

}  // namespace kvq::lang

namespace kvq::serial {

template <>
struct Codec<lang::AggregationKind> {
  static std::expected<lang::AggregationKind, Error> read(Reader& r);
  static Value write(lang::AggregationKind x, const WriteContext& w);
};

}  // namespace kvq::serial
