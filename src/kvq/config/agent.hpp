#pragma once
// The agents of a simulation document: each a name, a starting wallet, a
// strategy of events and custom variables, and benchmarks. Reading checks kinds
// and keys only; names, conditions and protocol ids are checked when the whole
// document is validated.
#include <string>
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
// and its last balance. An amount that reads as no decimal number (NaN, or a
// number beyond the decimal's range, such as 1e30) keeps its written form in
// `unreadable`, so that the refusal at build can show what was written; that form
// is no part of the document's.
struct AgentWallet : revertible::InsertionMap<core::TokenSymbol, decimal::Decimal> {
  revertible::InsertionMap<core::TokenSymbol, std::string> unreadable;
  friend bool operator==(const AgentWallet&, const AgentWallet&) = default;
};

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

// The map of token to amount; see AgentWallet for what it keeps beside.
template <>
struct Codec<config::AgentWallet> {
  static std::expected<config::AgentWallet, Error> read(Reader& r);
  static Value write(const config::AgentWallet& x, const WriteContext& w);
  static Value schema(SchemaGenerator& g);
};

// Three lists, each empty when missing (also as a shorter array); other keys refused.
template <>
struct Codec<config::Strategy> : DeclaredRecord<config::Strategy> {};
// "name" required, the rest empty when missing; other keys refused; also
// [name, wallet, strategy, benchmarks] with trailing values left out.
template <>
struct Codec<config::Agent> : DeclaredRecord<config::Agent> {};

}  // namespace kvq::serial
