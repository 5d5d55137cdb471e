#pragma once
// Whether two pool states are the same to the last bit, as strictly as comparing their
// saved bytes but without saving them: records field by field, maps and lists entry by
// entry in their order, doubles bit for bit (a NaN equals the same NaN, 0 and −0
// differ), every other value by ==.
#include <bit>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "kvq/revertible/insertion_map.hpp"
#include "kvq/revertible/record_change.hpp"
#include "kvq/uniswap_v3/types/pair.hpp"

namespace kvq::uniswap_v3::testing {

template <class T>
bool same_bits(const T& a, const T& b);

namespace detail {

template <class T>
struct IsSequence : std::false_type {};
template <class K, class V, class H, class E>
struct IsSequence<revertible::InsertionMap<K, V, H, E>> : std::true_type {};
template <class K, class V, class C, class A>
struct IsSequence<std::map<K, V, C, A>> : std::true_type {};
template <class V, class A>
struct IsSequence<std::vector<V, A>> : std::true_type {};

template <class T>
struct Parts : std::false_type {};
template <class T>
struct Parts<std::optional<T>> : std::true_type {};
template <class T>
struct Parts<Pair<T>> : std::true_type {};
template <class A, class B>
struct Parts<std::pair<A, B>> : std::true_type {};

template <class R, auto... Members>
bool same_fields(const R& a, const R& b, revertible::Fields<Members...> /*fields*/) {
  return (same_bits(a.*Members, b.*Members) && ...);
}

template <class T>
bool same_parts(const std::optional<T>& a, const std::optional<T>& b) {
  return a.has_value() == b.has_value() && (!a || same_bits(*a, *b));
}
template <class T>
bool same_parts(const Pair<T>& a, const Pair<T>& b) {
  return same_bits(a.first, b.first) && same_bits(a.second, b.second);
}
template <class A, class B>
bool same_parts(const std::pair<A, B>& a, const std::pair<A, B>& b) {
  return same_bits<std::remove_const_t<A>>(a.first, b.first) && same_bits(a.second, b.second);
}

}  // namespace detail

template <class T>
bool same_bits(const T& a, const T& b) {
  if constexpr (std::is_same_v<T, double>) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
  } else if constexpr (detail::Parts<T>::value) {
    return detail::same_parts(a, b);
  } else if constexpr (detail::IsSequence<T>::value) {
    if (a.size() != b.size()) return false;
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
      if (!same_bits(*x, *y)) return false;
    return true;
  } else if constexpr (revertible::RevertibleRecord<T>) {
    return detail::same_fields(a, b, typename revertible::RecordFields<T>::FieldList{});
  } else {
    static_assert(!std::is_floating_point_v<T>, "only doubles are compared bit for bit");
    return a == b;
  }
}

}  // namespace kvq::uniswap_v3::testing
