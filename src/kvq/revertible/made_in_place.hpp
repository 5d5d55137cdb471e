#pragma once
// A value made where it is to live. A change record nested in another's variant is
// otherwise made aside and moved whole into each level above it; given this instead, a
// level initialises its part from the maker's result directly.
//
//   const auto inner = [&] { return InnerChange{...}; };
//   Outer outer(std::in_place_type<Alt>, MadeInPlace<InnerChange, decltype(inner)>{inner});

namespace kvq::revertible {

template <class T, class F>
struct MadeInPlace {
  const F& make;
  operator T() const { return make(); }
};

}  // namespace kvq::revertible
