#pragma once
// The change type of every value that can be reached through a revertible view, and how
// one change record of that type is undone.
//
// A value without revertible parts (a number, a decimal, a name, an address) records its
// whole old value and is undone by assigning it back. Records, maps and vectors get their
// own change types (record_change.hpp, map_change.hpp, vec_change.hpp) by specialising
// `Revertible`.
#include <cstdint>
#include <utility>
#include <vector>

namespace kvq::revertible {

template <class T, class = void>
struct Revertible {
  using Change = T;
  // False for values that only ever change as a whole (the record then keeps just the
  // field-set variant for them).
  static constexpr bool kHasChange = true;
  static void revert(T& target, Change&& old) { target = std::move(old); }
};

template <class T>
using change_t = typename Revertible<T>::Change;

template <class T>
inline constexpr bool has_change_v = Revertible<T>::kHasChange;

template <class T>
void revert(T& target, change_t<T>&& change) {
  Revertible<T>::revert(target, std::move(change));
}

// Byte strings are plain values, not vectors of revertible bytes.
template <>
struct Revertible<std::vector<std::uint8_t>> {
  using Change = std::vector<std::uint8_t>;
  static constexpr bool kHasChange = true;
  static void revert(std::vector<std::uint8_t>& target, Change&& old) { target = std::move(old); }
};

}  // namespace kvq::revertible
