#pragma once
// A value made where it is to live. A change record nested in another's variant is
// otherwise made aside and moved whole into each level above it; given this instead, a
// level initialises its part from the maker's result directly.
//
//   const auto inner = [&] { return InnerChange{...}; };
//   Outer outer(std::in_place_type<Alt>, MadeInPlace<InnerChange, decltype(inner)>{inner});
//
// A view hands its recorder the record to make this way, so that a log makes the whole
// record in its own storage rather than take one made aside.
//
// A maker must not record, nor otherwise use the change log its record goes to: the log
// runs it while holding its lock, so a record from inside it would wait for that lock
// for ever. Checked builds (KVQ_CHECK_PRECONDITIONS) stop the run with kvq::Panic
// instead. A maker only gathers what its record holds.

namespace kvq::revertible {

template <class T, class F>
struct MadeInPlace {
  const F& make;
  operator T() const { return make(); }
};

// A maker of a T with its type hidden, for a callee behind a type-erased call (a change
// log's recorder) that makes the value where it keeps it.
template <class T>
struct ErasedMaker {
  const void* maker;
  T (*make_from)(const void* maker);
  T operator()() const { return make_from(maker); }
};

}  // namespace kvq::revertible
