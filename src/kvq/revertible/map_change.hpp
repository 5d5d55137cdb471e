#pragma once
// Change records of maps and their undo. `Update` carries the change record of one
// entry's value; `Replace` carries the value an insertion or removal displaced (or none
// when the key was new), plus where the key stood so that an undone removal puts it back
// in its old place. `UpdatePair` carries two entries' updates made together, undone
// second first as two records would be; only maps of small plain values have it, where
// the pair is hardly wider than a `Replace` (a wallet's holdings, two of which every
// swap settles): one log entry instead of two.
#include <fmt/format.h>

#include <cstddef>
#include <map>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "kvq/base/panic.hpp"
#include "kvq/revertible/detail/stop_texts.hpp"
#include "kvq/revertible/held.hpp"
#include "kvq/revertible/insertion_map.hpp"
#include "kvq/revertible/revertible.hpp"

namespace kvq::revertible {

namespace detail {

inline constexpr std::size_t kPairedEntryBytes = 32;

template <class Update, class Replace, class V>
using MapRecord =
    std::conditional_t<std::is_same_v<change_t<V>, V> && sizeof(Update) <= kPairedEntryBytes,
                       std::variant<Update, Replace, std::pair<Update, Update>>, std::variant<Update, Replace>>;

}  // namespace detail

template <class K, class V>
struct MapChange {
  struct Update {
    K key;
    change_t<V> change;
  };
  struct Replace {
    K key;
    std::optional<Held<V>> old;
    std::size_t position = 0;
  };
  using UpdatePair = std::pair<Update, Update>;
  static constexpr bool kHasUpdatePair = std::variant_size_v<detail::MapRecord<Update, Replace, V>> == 3;
  detail::MapRecord<Update, Replace, V> record;
};

namespace detail {

// The few operations undo needs, over both map kinds.
template <class K, class V, class H, class E>
void restore_entry(InsertionMap<K, V, H, E>& map, std::type_identity_t<K>&& key, std::type_identity_t<V>&& value,
                   std::size_t position) {
  if (V* current = map.find(key)) {
    *current = std::move(value);
  } else {
    map.insert_at(position, std::move(key), std::move(value));
  }
}

template <class K, class V, class C, class A>
void restore_entry(std::map<K, V, C, A>& map, std::type_identity_t<K>&& key, std::type_identity_t<V>&& value,
                   std::size_t) {
  map.insert_or_assign(std::move(key), std::move(value));
}

template <class K, class V, class H, class E>
V* find_entry(InsertionMap<K, V, H, E>& map, const K& key) {
  return map.find(key);
}

template <class K, class V, class C, class A>
V* find_entry(std::map<K, V, C, A>& map, const K& key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

template <class K, class V, class H, class E>
void erase_entry(InsertionMap<K, V, H, E>& map, const K& key) {
  map.remove(key);
}

template <class K, class V, class C, class A>
void erase_entry(std::map<K, V, C, A>& map, const K& key) {
  map.erase(key);
}

// The value stored under `key` (none for a new key) and the key's place in iteration
// order (a new key's place: last).
template <class K, class V, class H, class E>
std::pair<V*, std::size_t> locate_entry(InsertionMap<K, V, H, E>& map, const K& key) {
  const std::optional<std::size_t> at = map.position(key);
  if (!at) return {nullptr, map.size()};
  return {&(map.begin() + static_cast<std::ptrdiff_t>(*at))->second, *at};
}

template <class K, class V, class C, class A>
std::pair<V*, std::size_t> locate_entry(std::map<K, V, C, A>& map, const K& key) {
  return {find_entry(map, key), 0};
}

// Adds `key`, which is absent; a failure leaves the map as it was.
template <class K, class V, class H, class E>
void add_entry(InsertionMap<K, V, H, E>& map, K key, V value) {
  map.insert_or_assign(std::move(key), std::move(value));
}

template <class K, class V, class C, class A>
void add_entry(std::map<K, V, C, A>& map, K key, V value) {
  map.try_emplace(std::move(key), std::move(value));
}

template <class Map, class K, class V>
void revert_update(Map& map, typename MapChange<K, V>::Update&& update) {
  V* value = find_entry(map, update.key);
  if (value == nullptr) panic(stop_text::kMissingEntry);
  revert(*value, std::move(update.change));
}

template <class Map, class K, class V>
void revert_map(Map& map, MapChange<K, V>&& change) {
  using Change = MapChange<K, V>;
  std::visit(
      [&map](auto&& record) {
        using R = std::decay_t<decltype(record)>;
        if constexpr (std::is_same_v<R, typename Change::Update>) {
          revert_update<Map, K, V>(map, std::move(record));
        } else if constexpr (std::is_same_v<R, typename Change::UpdatePair>) {
          revert_update<Map, K, V>(map, std::move(record.second));
          revert_update<Map, K, V>(map, std::move(record.first));
        } else if (record.old) {
          restore_entry(map, std::move(record.key), std::move(*record.old).take(), record.position);
        } else {
          erase_entry(map, record.key);
        }
      },
      std::move(change.record));
}

}  // namespace detail

// The value under `key` for a change record of one's own to undo: the record names an
// entry that its state holds again once the later records are undone, so a missing one
// means log and state went apart, and the run stops as it does for a map's own records.
template <class K, class V, class H, class E>
V& entry_to_undo(InsertionMap<K, V, H, E>& map, const K& key) {
  V* value = map.find(key);
  if (value == nullptr) panic(stop_text::kMissingEntry);
  return *value;
}

template <class K, class V, class H, class E>
struct Revertible<InsertionMap<K, V, H, E>> {
  using Change = MapChange<K, V>;
  static constexpr bool kHasChange = true;
  static void revert(InsertionMap<K, V, H, E>& map, Change&& change) { detail::revert_map(map, std::move(change)); }
};

template <class K, class V, class C, class A>
struct Revertible<std::map<K, V, C, A>> {
  using Change = MapChange<K, V>;
  static constexpr bool kHasChange = true;
  static void revert(std::map<K, V, C, A>& map, Change&& change) { detail::revert_map(map, std::move(change)); }
};

}  // namespace kvq::revertible
