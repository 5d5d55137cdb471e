/*
 * Hashes metric keys and holds the values of an observation in entries that can outlive it. An
 * entry carries the number of the observation that last wrote it, so a later one takes a new
 * number instead of clearing old values. A key is turned into a position, and the position into a
 * value. After follow, the positions recorded by the last observation are tried before hashing,
 * and close hands the new ones to the layout.
 */
#include "kvq/uniswap_v3/metrics/metric_key.hpp"

#include <utility>

namespace kvq::uniswap_v3 {

namespace {

std::size_t mix(std::size_t seed, std::size_t value) noexcept {
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

template <class Field>
std::size_t field_hash(const Field& field) noexcept {
  std::size_t h = static_cast<std::size_t>(field.kind());
  if (const auto token = field.token()) h = mix(h, static_cast<std::size_t>(token->value) + 1);
  return h;
}

}  // namespace

std::size_t MetricKeyHash::operator()(const UniswapV3MetricKey& key) const noexcept {
  if (const auto* pool = std::get_if<FieldUniswapV3>(&key)) return field_hash(*pool);
  const auto& agent = *std::get_if<AgentMetricKey>(&key);
  std::size_t h = mix(field_hash(agent.field) + 0x100, std::hash<core::ArcStr>{}(agent.agent));
  if (const auto& position = agent.field.position()) h = mix(h, std::hash<core::ArcStr>{}(*position));
  return h;
}

std::size_t MetricKeys::find_or_add(const UniswapV3MetricKey& key, std::size_t hash) {
  if (const auto at = find(key, hash)) return *at;
  // The size before push_back is the position the new entry will get, so the index is filled
  // first.
  index_.insert(hash, entries_.size());
  entries_.push_back({key, hash, std::nullopt, 0.0, 0});
  return entries_.size() - 1;
}

MetricKeys& MetricValues::keys() {
  if (keys_ == nullptr) {
    own_ = std::make_unique<MetricKeys>();
    keys_ = own_.get();
    observation_ = ++keys_->observations_;
  }
  return *keys_;
}

void MetricValues::follow(MetricKeys::Layout& layout) {
  followed_ = &layout;
  in_step_ = true;
  lookups_.clear();
  lookups_.reserve(layout.lookups.size());
  order_.reserve(layout.order.size());
}

void MetricValues::close() {
  if (followed_ == nullptr) return;
  followed_->lookups = std::move(lookups_);
  followed_ = nullptr;
}

std::size_t MetricValues::position_of(const UniswapV3MetricKey& key) {
  MetricKeys& all = keys();
  if (followed_ == nullptr) return all.find_or_add(key, hash_of(key));
  // Keys are never taken out, so a position the last observation found still
  // holds a key.
  const std::vector<std::size_t>& last = followed_->lookups;
  const std::size_t next = lookups_.size();
  std::size_t at = 0;
  // With last positions {4, 7}, the second lookup compares its key with entry 7 and, if equal,
  // needs no hash. The first mismatch ends this until the next follow, and later keys are all
  // hashed.
  if (in_step_ && next < last.size() && all.entries_[last[next]].key == key) {
    at = last[next];
  } else {
    in_step_ = false;
    at = all.find_or_add(key, hash_of(key));
  }
  lookups_.push_back(at);
  return at;
}

const double* MetricValues::find(const UniswapV3MetricKey& key) const {
  if (keys_ == nullptr) return nullptr;
  const auto at = keys_->find(key, hash_of(key));
  return at ? find_at(*at) : nullptr;
}

const double* MetricValues::find_at(std::size_t key) const {
  const MetricKeys::Entry& entry = keys_->entries_[key];
  return entry.observation == observation_ ? &entry.value : nullptr;
}

void MetricValues::keep_at(std::size_t key, double value) {
  MetricKeys::Entry& entry = keys_->entries_[key];
  // The first value of an observation stands, and order_ lists a key once however often it is
  // kept.
  if (entry.observation == observation_) return;
  entry.observation = observation_;
  entry.value = value;
  order_.push_back(key);
}

}  // namespace kvq::uniswap_v3
