#pragma once
// A custom price path: (Unix second, value) points ascending by time, kept in the
// configured order where two points share a second.
#include <cstdint>
#include <utility>
#include <vector>

#include "kvq/core/token_symbol.hpp"
#include "kvq/serial/codec.hpp"

namespace kvq::spot {

struct CustomSpotOracle {
  core::TokenSymbolPair tokens;
  std::vector<std::pair<std::int64_t, double>> spots_data;
};

}  // namespace kvq::spot

// {"tokens": pair text, "spots_data": [[second, value], …]}; a value that is not a
// number is written as null and read back as NaN.
template <>
struct kvq::serial::Codec<kvq::spot::CustomSpotOracle> : kvq::serial::DeclaredRecord<kvq::spot::CustomSpotOracle> {};
