#pragma once
// One step along an ordered map's entries, compiled in place. libstdc++ steps its tree
// iterators through functions of the shared library, a call and a jump through the
// procedure table at every step; a swap steps from tick to tick at every crossing, in
// the pool's ticks and in the collector's mirror of them. Elsewhere the standard step.
#include <iterator>
#include <map>

namespace kvq::uniswap_v3::detail {

template <class It>
[[gnu::always_inline]] inline It next_entry(It it) {
  return std::next(it);
}
// `it` is neither the map's first entry nor its end.
template <class It>
[[gnu::always_inline]] inline It prev_entry(It it) {
  return std::prev(it);
}

#if defined(__GLIBCXX__) && !defined(_GLIBCXX_DEBUG)
// The library's own walk: down the right subtree to its least node, or up to the first
// ancestor reached from its left; the last entry steps to the header, the map's end.
template <class V>
[[gnu::always_inline]] inline std::_Rb_tree_const_iterator<V> next_entry(std::_Rb_tree_const_iterator<V> it) {
  const std::_Rb_tree_node_base* x = it._M_node;
  if (x->_M_right != nullptr) {
    x = x->_M_right;
    while (x->_M_left != nullptr) x = x->_M_left;
  } else {
    const std::_Rb_tree_node_base* up = x->_M_parent;
    while (x == up->_M_right) {
      x = up;
      up = up->_M_parent;
    }
    // From the root of a tree without a right subtree the climb ends at the header.
    if (x->_M_right != up) x = up;
  }
  return std::_Rb_tree_const_iterator<V>(x);
}

// The mirror walk, from an entry that is neither the first nor the header.
template <class V>
[[gnu::always_inline]] inline std::_Rb_tree_const_iterator<V> prev_entry(std::_Rb_tree_const_iterator<V> it) {
  const std::_Rb_tree_node_base* x = it._M_node;
  if (x->_M_left != nullptr) {
    x = x->_M_left;
    while (x->_M_right != nullptr) x = x->_M_right;
  } else {
    const std::_Rb_tree_node_base* up = x->_M_parent;
    while (x == up->_M_left) {
      x = up;
      up = up->_M_parent;
    }
    x = up;
  }
  return std::_Rb_tree_const_iterator<V>(x);
}
#endif

}  // namespace kvq::uniswap_v3::detail
