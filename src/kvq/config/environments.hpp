#pragma once
// The world a run takes place in: a simulated market ("simulation_environment": the
// run's seed, token decimals and one entry per protocol factory) or a replay of
// history ("backtest_environment": token addresses and one entry per factory whose
// real protocols are replayed). A factory entry stays the document value it was
// written as (objects sorted by key) until the factory named by its key checks and
// reads it. Every map keeps document order; a key given twice keeps its first place
// and its last value.
#include <cstdint>
#include <string>

#include "kvq/core/identifier.hpp"
#include "kvq/core/token_symbol.hpp"
#include "kvq/revertible/insertion_map.hpp"
#include "kvq/serial/codec.hpp"
#include "kvq/serial/value.hpp"
#include "kvq/sim/config_eth_addr.hpp"
#include "kvq/sim/uint_amount.hpp"

namespace kvq::config {

// Factory id → that factory's entry.
using ProtocolEntries = revertible::InsertionMap<core::Identifier, serial::Value>;

struct TokenDetail {
  sim::UIntAmount decimals;
  friend bool operator==(const TokenDetail&, const TokenDetail&) = default;
};

struct SimulationEnv {
  std::uint64_t seed = 0;
  revertible::InsertionMap<std::string, TokenDetail> tokens_info;  // symbols as written, unchecked
  ProtocolEntries protocols_to_simulate;
  friend bool operator==(const SimulationEnv&, const SimulationEnv&) = default;
};

struct BackTestEnv {
  revertible::InsertionMap<core::TokenSymbol, sim::ConfigEthAddr> token_addresses;
  ProtocolEntries protocols_to_replay;
  friend bool operator==(const BackTestEnv&, const BackTestEnv&) = default;
};

}  // namespace kvq::config

namespace kvq::serial {

// Each refuses keys it does not know and may be written as an array of its values
// in order: SimulationEnv up to three (missing ones empty or 0), BackTestEnv up to
// two, TokenDetail exactly one. A missing "decimals" fails with "missing field
// `decimals`"; "seed" is a non-negative integer.
template <>
struct Codec<config::TokenDetail> : DeclaredRecord<config::TokenDetail> {};
template <>
struct Codec<config::SimulationEnv> : DeclaredRecord<config::SimulationEnv> {};
template <>
struct Codec<config::BackTestEnv> : DeclaredRecord<config::BackTestEnv> {};

}  // namespace kvq::serial
