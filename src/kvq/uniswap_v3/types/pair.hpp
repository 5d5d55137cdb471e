#pragma once
// Two values of one type, the token0 (or lower) value first.
#include <cstddef>

namespace kvq::uniswap_v3 {

template <class T>
struct Pair {
  T first;
  T second;

  T& operator[](std::size_t i) { return i == 0 ? first : second; }
  const T& operator[](std::size_t i) const { return i == 0 ? first : second; }

  friend bool operator==(const Pair&, const Pair&) = default;
};

}  // namespace kvq::uniswap_v3
