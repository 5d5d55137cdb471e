#pragma once
// The key of one value computed while the pool answers an observation: a pool field,
// or an agent's field. Keys are equal when the variant and every carried value (the
// agent's name, the position label, the token) are; an absent token or position
// equals only an absent one. The values of one observation are kept under these keys
// in the order they were first computed.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "kvq/core/arc_str.hpp"
#include "kvq/fields/field_index.hpp"
#include "kvq/fields/observed_values.hpp"
#include "kvq/fields/simulation_field.hpp"
#include "kvq/uniswap_v3/fields/agent_pool_field.hpp"
#include "kvq/uniswap_v3/fields/pool_field.hpp"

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

// Every key a pool's observations have met, each with its hash and, once asked for,
// its simulator field; kept from one observation to the next, so an observation
// finds a key it met before without copying it and hands back fields made once.
// The values of the current observation are kept beside the keys, marked with its
// number, so starting an observation clears nothing.
class MetricKeys {
 public:
  std::optional<std::size_t> find(const UniswapV3MetricKey& key, std::size_t hash) const {
    return index_.find_hashed(hash, [&](std::size_t i) { return entries_[i].key == key; });
  }
  // The position of `key`, added when not met before.
  std::size_t find_or_add(const UniswapV3MetricKey& key, std::size_t hash);
  std::size_t size() const noexcept { return entries_.size(); }
  const UniswapV3MetricKey& key(std::size_t i) const noexcept { return entries_[i].key; }
  // The field of the key at `i`, made by `make()` the first time.
  template <class Make>
  const fields::SimulationField& field(std::size_t i, const Make& make) {
    std::optional<fields::SimulationField>& field = entries_[i].field;
    if (!field) field = make();
    return *field;
  }
  // The fields of the last observation of everything, or of chosen fields (a run
  // alternates between the two), and the positions of their keys in order.
  // An observation of either kind looks its keys up in the order the last one did
  // while the pool's positions keep their shape: `lookups` holds the positions
  // they were found at, so the next one takes each from there, checked against
  // its key, without hashing the key.
  struct Layout {
    fields::LayoutPtr fields;
    std::vector<std::size_t> order;
    std::vector<std::size_t> lookups;
  };
  Layout& layout(bool everything) noexcept { return everything ? all_ : chosen_; }

 private:
  friend class MetricValues;
  struct Entry {
    UniswapV3MetricKey key;
    std::size_t hash = 0;
    std::optional<fields::SimulationField> field;
    double value = 0.0;
    std::uint64_t observation = 0;  // the observation whose value `value` is
  };

  std::vector<Entry> entries_;
  fields::FieldIndex index_;
  std::uint64_t observations_ = 0;
  Layout all_;
  Layout chosen_;
};

// The values one observation computed, by key, in the order they were first
// computed; kept under the keys of a pool (or of their own, made at first use).
class MetricValues {
 public:
  MetricValues() = default;
  // One more observation over `keys`, which outlive it.
  explicit MetricValues(MetricKeys& keys) : keys_(&keys), observation_(++keys.observations_) {}

  static std::size_t hash_of(const UniswapV3MetricKey& key) noexcept { return MetricKeyHash{}(key); }

  // Takes the positions of keys from the lookups `layout` holds, in their order,
  // while each names the key looked up; `close` leaves this observation's there
  // for the next. Without it every key is hashed.
  void follow(MetricKeys::Layout& layout);
  void close();

  // The value kept under `key` in this observation.
  const double* find(const UniswapV3MetricKey& key) const;
  // The position of `key` in `keys()`, added when not met before: found once for
  // a lookup and the keeping that follows it.
  std::size_t position_of(const UniswapV3MetricKey& key);
  const double* find_at(std::size_t key) const;
  // Keeps `value` at `key` unless a value is there already.
  void keep_at(std::size_t key, double value);

  std::size_t size() const noexcept { return order_.size(); }
  // The positions in `keys()` of the kept values, in the order they were kept.
  const std::vector<std::size_t>& order() const noexcept { return order_; }
  double value_at(std::size_t key) const noexcept { return keys_->entries_[key].value; }
  MetricKeys& keys();

 private:
  std::unique_ptr<MetricKeys> own_;  // when not given a pool's
  MetricKeys* keys_ = nullptr;
  std::uint64_t observation_ = 0;
  std::vector<std::size_t> order_;
  MetricKeys::Layout* followed_ = nullptr;
  std::vector<std::size_t> lookups_;  // this observation's
  bool in_step_ = false;              // the lookups so far are the followed ones
};

}  // namespace kvq::uniswap_v3
