#pragma once
// A text that can be a template argument, so that the names of a declared method
// (its own and its parameters') are known where its entry function is compiled.
#include <algorithm>
#include <cstddef>

namespace kvq::py {

template <std::size_t N>
struct FixedName {
  char text[N]{};
  constexpr FixedName(const char (&literal)[N]) { std::copy_n(literal, N, text); }  // NOLINT: implicit on purpose
};

}  // namespace kvq::py
