#pragma once
// A look-up in an ordered map that starts where the caller's last one ended. The ticks
// of the ranges a swap refreshes come in runs of neighbours (nested ranges step one
// tick outwards, adjacent ones one tick along), so each is found at the entry found
// before or one step from it, and the map is searched only otherwise.
#include <iterator>

namespace kvq::uniswap_v3::detail {

#if defined(__GLIBCXX__)
// One step along the map's tree, by its links in place: the library steps its
// iterators by a call into its shared object, which costs more than the step. `at` is
// an entry, not the end; going back, not the first entry. Forward from the last entry
// it reaches the end, as the library's step does.
template <class It>
[[gnu::always_inline]] inline It step_forward(It at) {
  auto node = at._M_node;
  if (node->_M_right != nullptr) {
    node = node->_M_right;
    while (node->_M_left != nullptr) node = node->_M_left;
    return It(node);
  }
  auto up = node->_M_parent;
  while (node == up->_M_right) {
    node = up;
    up = up->_M_parent;
  }
  // Where the last entry is the root, the climb passes it and stops at the end itself.
  return It(node->_M_right != up ? up : node);
}

template <class It>
[[gnu::always_inline]] inline It step_back(It at) {
  auto node = at._M_node;
  if (node->_M_left != nullptr) {
    node = node->_M_left;
    while (node->_M_right != nullptr) node = node->_M_right;
    return It(node);
  }
  auto up = node->_M_parent;
  while (node == up->_M_left) {
    node = up;
    up = up->_M_parent;
  }
  return It(up);
}
#else
template <class It>
It step_forward(It at) {
  return std::next(at);
}
template <class It>
It step_back(It at) {
  return std::prev(at);
}
#endif

// The value under `key`, or none, looked for first at the entry one step from `at`
// (the entry found last, or the map's end at first) in the direction given, `Forward`
// or back; `at` is moved to the entry found. A caller that knows which way its keys
// move (a swap crossing ticks) pays for no comparison to choose it.
template <bool Forward, class Map>
[[gnu::always_inline]] inline const typename Map::mapped_type* find_beside(const Map& map,
                                                                           typename Map::const_iterator& at,
                                                                           const typename Map::key_type& key) {
  const auto end = map.end();
  if (at != end) {
    const auto beside = Forward ? step_forward(at) : at == map.begin() ? end : step_back(at);
    if (beside != end && beside->first == key) {
      at = beside;
      return &beside->second;
    }
  }
  const auto found = map.find(key);
  if (found == end) return nullptr;
  at = found;
  return &found->second;
}

// The value under `key`, or none, looked for first at `at` itself and then beside it
// towards the key. `at` stays valid while its entry stays in the map.
template <class Map>
[[gnu::always_inline]] inline const typename Map::mapped_type* find_nearby(const Map& map,
                                                                           typename Map::const_iterator& at,
                                                                           const typename Map::key_type& key) {
  if (at != map.end()) {
    if (at->first == key) return &at->second;
    if (at->first < key) return find_beside<true>(map, at, key);
  }
  return find_beside<false>(map, at, key);
}

}  // namespace kvq::uniswap_v3::detail
