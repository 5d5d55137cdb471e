#pragma once
// The parameters of randomly generated user transactions for one pool: named
// parameter sets, each a frequency distribution, value distributions by name and
// an optional tick spacing. In a configuration entry the sets stand beside the
// pool's "pool_name", one key per set:
//   {"pool_name": "weth_usdc", "mint": {"frequency": {"poisson": {...}}, "values": {...}}}
// Both maps keep document order; a name given twice keeps its first place and its
// last value. Every name must be an identifier.
#include <optional>

#include "kvq/core/identifier.hpp"
#include "kvq/revertible/insertion_map.hpp"
#include "kvq/serial/codec.hpp"
#include "kvq/sim/uint_amount.hpp"
#include "kvq/uniswap_v3/factory/distributions.hpp"

namespace kvq::uniswap_v3 {

struct TransactionGenerationParams {
  std::optional<sim::UIntAmount> tick_spacing;  // null or absent: none
  FrequencyDistribution frequency;
  revertible::InsertionMap<core::Identifier, ValueDistribution> values;  // absent: empty
  friend bool operator==(const TransactionGenerationParams&, const TransactionGenerationParams&) = default;
};

using TransactionGeneration = revertible::InsertionMap<core::Identifier, TransactionGenerationParams>;

}  // namespace kvq::uniswap_v3

namespace kvq::serial {

// Keys other than the three are refused; the array form holds two values (tick
// spacing, frequency) or three.
template <>
struct Codec<uniswap_v3::TransactionGenerationParams> : DeclaredRecord<uniswap_v3::TransactionGenerationParams> {};

}  // namespace kvq::serial
