#pragma once
// A look-up in an ordered map that starts where the caller's last one ended. The ticks
// of the ranges a swap refreshes come in runs of neighbours (nested ranges step one
// tick outwards, adjacent ones one tick along), so each is found at the entry found
// before or one step from it, and the map is searched only otherwise.
#include <iterator>

namespace kvq::uniswap_v3::detail {

// The value under `key`, or none. `at`: the entry found last (the map's end at first),
// moved to the entry found; it stays valid while that entry stays in the map.
template <class Map>
[[gnu::always_inline]] inline const typename Map::mapped_type* find_nearby(const Map& map,
                                                                           typename Map::const_iterator& at,
                                                                           const typename Map::key_type& key) {
  const auto end = map.end();
  if (at != end) {
    if (at->first == key) return &at->second;
    const auto near = at->first < key ? std::next(at) : at == map.begin() ? end : std::prev(at);
    if (near != end && near->first == key) {
      at = near;
      return &near->second;
    }
  }
  const auto found = map.find(key);
  if (found == end) return nullptr;
  at = found;
  return &found->second;
}

}  // namespace kvq::uniswap_v3::detail
