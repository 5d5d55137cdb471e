#pragma once
// The agents of a simulation document: each a name, a starting wallet, a
// strategy of events and custom variables, and benchmarks. Reading checks kinds
// and keys only; names, conditions and protocol ids are checked when the whole
// document is validated.
#include <vector>

#include "kvq/config/action.hpp"
#include "kvq/config/benchmark.hpp"
#include "kvq/config/event.hpp"
#include "kvq/core/arc_str.hpp"
#include "kvq/core/token_symbol.hpp"
#include "kvq/decimal/decimal.hpp"
#include "kvq/revertible/insertion_map.hpp"
#include "kvq/serial/codec.hpp"

namespace kvq::config {

// Starting balances in whole tokens. A token written twice keeps its first place
// and its last balance.
using AgentWallet = revertible::InsertionMap<core::TokenSymbol, decimal::Decimal>;

struct Strategy {
  std::vector<TimedEvent> timed_events;
  std::vector<ContinuousEvent> continuous_events;
  std::vector<CustomVariable> custom_variables;
  friend bool operator==(const Strategy&, const Strategy&) = default;
};

struct Agent {
  core::ArcStr name;
  AgentWallet wallet;
  Strategy strategy;
  std::vector<Benchmark> benchmarks;
  friend bool operator==(const Agent&, const Agent&) = default;
};

}  // namespace kvq::config

namespace kvq::serial {

// Three lists, each empty when missing (also as a shorter array); other keys refused.
template <>
struct Codec<config::Strategy> : DeclaredRecord<config::Strategy> {};
// "name" required, the rest empty when missing; other keys refused; also
// [name, wallet, strategy, benchmarks] with trailing values left out.
template <>
struct Codec<config::Agent> : DeclaredRecord<config::Agent> {};

}  // namespace kvq::serial
