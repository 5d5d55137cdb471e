#pragma once
// A hash map that iterates in insertion order. Maps whose order carries no meaning
// (wallet holdings, the address book, protocol states) still have to write the same
// bytes for the same run, so they iterate in the order their keys arrived. Overwriting a
// key keeps its place; `insert_at` puts a key back where it was, which is how an undone
// removal restores the exact prior order.
#include <cstddef>
#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kvq::revertible {

template <class K, class V, class Hash = std::hash<K>, class Eq = std::equal_to<K>>
class InsertionMap {
 public:
  using key_type = K;
  using mapped_type = V;
  using value_type = std::pair<K, V>;
  using iterator = typename std::vector<value_type>::iterator;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  InsertionMap() = default;
  InsertionMap(std::initializer_list<value_type> entries) {
    for (const auto& [key, value] : entries) insert_or_assign(key, value);
  }

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  void reserve(std::size_t n) {
    entries_.reserve(n);
    index_.reserve(n);
  }

  V* find(const K& key) {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }
  const V* find(const K& key) const { return const_cast<InsertionMap*>(this)->find(key); }
  bool contains(const K& key) const { return index_.contains(key); }

  // Position of `key` in iteration order.
  std::optional<std::size_t> position(const K& key) const {
    auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    return it->second;
  }
  // The same, tried first at `hint` (where it stood before): no hashing when it is there.
  std::optional<std::size_t> position(const K& key, std::size_t hint) const {
    if (hint < entries_.size() && entries_[hint].first == key) return hint;
    return position(key);
  }
  // The value under `key`, looked for first at `hint`, which then holds where the key
  // stands; none when the key is absent (the hint left as it was).
  V* find(const K& key, std::size_t& hint) {
    const std::optional<std::size_t> at = position(key, hint);
    if (!at) return nullptr;
    hint = *at;
    return &entries_[*at].second;
  }
  const V* find(const K& key, std::size_t& hint) const { return const_cast<InsertionMap*>(this)->find(key, hint); }

  // Sets `key` to `value`; returns the value it replaces. A new key goes last.
  std::optional<V> insert_or_assign(K key, V value) {
    if (V* current = find(key)) return std::exchange(*current, std::move(value));
    append(std::move(key), std::move(value));
    return std::nullopt;
  }

  // The value under `key`, inserted from `make()` when the key is new.
  template <class Make>
  V& get_or_insert_with(const K& key, Make&& make) {
    if (V* current = find(key)) return *current;
    return append(key, make());
  }

  // Removes `key`; returns its value and the position it had.
  std::optional<std::pair<V, std::size_t>> remove(const K& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    std::size_t pos = it->second;
    index_.erase(it);
    V value = std::move(entries_[pos].second);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(pos));
    reindex_from(pos);
    return std::pair<V, std::size_t>{std::move(value), pos};
  }

  // Inserts a key that is not present at `pos` (clamped to the end).
  void insert_at(std::size_t pos, K key, V value) {
    if (pos > entries_.size()) pos = entries_.size();
    entries_.emplace(entries_.begin() + static_cast<std::ptrdiff_t>(pos), std::move(key), std::move(value));
    index_.emplace(entries_[pos].first, pos);
    reindex_from(pos + 1);
  }

  void clear() {
    entries_.clear();
    index_.clear();
  }

  // Equal when the same entries appear in the same order.
  friend bool operator==(const InsertionMap& a, const InsertionMap& b) { return a.entries_ == b.entries_; }

 private:
  // Adds a new key last; on failure the map is left as it was.
  V& append(K key, V value) {
    entries_.emplace_back(std::move(key), std::move(value));
    try {
      index_.emplace(entries_.back().first, entries_.size() - 1);
    } catch (...) {
      entries_.pop_back();
      throw;
    }
    return entries_.back().second;
  }

  void reindex_from(std::size_t pos) {
    for (std::size_t i = pos; i < entries_.size(); ++i) index_.find(entries_[i].first)->second = i;
  }

  std::vector<value_type> entries_;
  std::unordered_map<K, std::size_t, Hash, Eq> index_;
};

}  // namespace kvq::revertible
