#pragma once
// The key of one value computed while the pool answers an observation: a pool field,
// or an agent's field. Keys are equal when the variant and every carried value (the
// agent's name, the position label, the token) are; an absent token or position
// equals only an absent one. The values of one observation are kept under these keys
// in the order they were first computed.
#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "kvq/core/arc_str.hpp"
#include "kvq/fields/field_index.hpp"
#include "kvq/fields/simulation_field.hpp"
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

// Computed values by key, in the order they were first computed. Each entry keeps its
// key's hash: an observation looks a key up, computes it and keeps it with one hash,
// and the pool's fields are found by the same hash afterwards.
class MetricValues {
 public:
  struct Entry {
    UniswapV3MetricKey key;
    double value = 0.0;
    std::size_t hash = 0;
  };

  static std::size_t hash_of(const UniswapV3MetricKey& key) noexcept { return MetricKeyHash{}(key); }

  const double* find(const UniswapV3MetricKey& key) const { return find(key, hash_of(key)); }
  // `hash`: `hash_of(key)`.
  const double* find(const UniswapV3MetricKey& key, std::size_t hash) const;
  // Keeps `value` under `key` unless a value is there already.
  void keep(const UniswapV3MetricKey& key, double value) { keep(key, hash_of(key), value); }
  void keep(const UniswapV3MetricKey& key, std::size_t hash, double value);

  std::size_t size() const noexcept { return entries_.size(); }
  auto begin() const noexcept { return entries_.begin(); }
  auto end() const noexcept { return entries_.end(); }
  void reserve(std::size_t n) {
    entries_.reserve(n);
    index_.reserve(n);
  }

 private:
  std::optional<std::size_t> position(const UniswapV3MetricKey& key, std::size_t hash) const {
    return index_.find_hashed(hash, [&](std::size_t i) { return entries_[i].key == key; });
  }

  std::vector<Entry> entries_;
  fields::FieldIndex index_;
};

// Each metric of one pool as a simulator field, made at its first observation and
// kept for the next ones: making a field allocates and hashes it.
class MetricFields {
 public:
  // The field of `key` (whose hash is `hash`), made by `make()` when it has none yet.
  template <class Make>
  const fields::SimulationField& get_or_make(const UniswapV3MetricKey& key, std::size_t hash, const Make& make) {
    const auto found = index_.find_hashed(hash, [&](std::size_t i) { return entries_[i].first == key; });
    if (found) return entries_[*found].second;
    index_.insert(hash, entries_.size());
    return entries_.emplace_back(key, make()).second;
  }
  // Every metric observed so far: about as many values as an observation keeps.
  std::size_t size() const noexcept { return entries_.size(); }

 private:
  std::vector<std::pair<UniswapV3MetricKey, fields::SimulationField>> entries_;
  fields::FieldIndex index_;
};

}  // namespace kvq::uniswap_v3
