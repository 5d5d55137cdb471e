#pragma once
// A look-up in an ordered map that starts where the caller's last one ended. The ticks
// of the ranges a swap refreshes come in runs of neighbours (nested ranges step one
// tick outwards, adjacent ones one tick along), so each is found at the entry found
// before or one step from it, and the map is searched only otherwise. It steps by the
// map's own iterators alone, so it builds with the library's checked iterators too.
#include <iterator>
#include <type_traits>

#include "kvq/base/expects.hpp"
#include "kvq/base/force_inline.hpp"

namespace kvq::uniswap_v3::detail {

// Each works on a map read only (`Map` a const type, its cursor a constant iterator) or
// on one its caller may change in place (its cursor an iterator, the value found
// writable).

// Whether `at` may serve as a cursor into `map`: its end, or an entry still in it.
template <class Map, class Cursor>
bool is_cursor_of(Map& map, Cursor at) {
  return at == map.end() || map.find(at->first) == at;
}

// The value under `key`, or none, looked for first at the entry one step from `at`
// (the entry found last, or the map's end at first) in the direction given, `Forward`
// or back; `at` is moved to the entry found. A caller that knows which way its keys
// move (a swap crossing ticks) pays for no comparison to choose it.
template <bool Forward, class Map, class Cursor>
KVQ_FORCE_INLINE inline auto* find_beside(Map& map, Cursor& at, const typename Map::key_type& key) {
  static_assert(std::is_same_v<Cursor, decltype(map.begin())>, "a cursor of the map as the caller holds it");
  KVQ_EXPECTS(is_cursor_of(map, at));
  const auto end = map.end();
  if (at != end) {
    const auto beside = Forward ? std::next(at) : at == map.begin() ? end : std::prev(at);
    if (beside != end && beside->first == key) {
      at = beside;
      return &beside->second;
    }
  }
  const auto found = map.find(key);
  if (found == end) return static_cast<decltype(&found->second)>(nullptr);
  at = found;
  return &found->second;
}

// The value under `key`, or none, looked for first at `at` itself and then beside it
// towards the key. `at` stays valid while its entry stays in the map.
template <class Map, class Cursor>
KVQ_FORCE_INLINE inline auto* find_nearby(Map& map, Cursor& at, const typename Map::key_type& key) {
  KVQ_EXPECTS(is_cursor_of(map, at));
  if (at != map.end()) {
    if (at->first == key) return &at->second;
    if (at->first < key) return find_beside<true>(map, at, key);
  }
  return find_beside<false>(map, at, key);
}

}  // namespace kvq::uniswap_v3::detail
