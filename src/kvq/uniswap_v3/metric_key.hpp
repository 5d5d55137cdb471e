#pragma once
// The key of one value computed while the pool answers an observation: a pool field,
// or an agent's field. Keys are equal when the variant and every carried value (the
// agent's name, the position label, the token) are; an absent token or position
// equals only an absent one. The values of one observation are kept under these keys
// in the order they were first computed.
#include <cstddef>
#include <functional>
#include <unordered_map>
#include <variant>

#include "kvq/core/arc_str.hpp"
#include "kvq/fields/simulation_field.hpp"
#include "kvq/revertible/insertion_map.hpp"
#include "kvq/uniswap_v3/agent_pool_field.hpp"
#include "kvq/uniswap_v3/pool_field.hpp"

namespace kvq::uniswap_v3 {

struct AgentMetricKey {
  core::ArcStr agent;
  FieldAgentUniswapV3 field;
  friend bool operator==(const AgentMetricKey& a, const AgentMetricKey& b) {
    return a.field == b.field && a.agent == b.agent;
  }
};

using UniswapV3MetricKey = std::variant<FieldUniswapV3, AgentMetricKey>;

struct MetricKeyHash {
  std::size_t operator()(const UniswapV3MetricKey& key) const noexcept;
};

// Computed values by key, in the order they were first computed.
using MetricValues = revertible::InsertionMap<UniswapV3MetricKey, double, MetricKeyHash>;

// Each metric of one pool as a simulator field, made at its first observation and
// kept for the next ones: making a field allocates and hashes it.
using MetricFields = std::unordered_map<UniswapV3MetricKey, fields::SimulationField, MetricKeyHash>;

}  // namespace kvq::uniswap_v3
