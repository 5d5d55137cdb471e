#pragma once
// Declaring Python-callable functions and methods: the method definition with its
// text-signature doc, and the fast-call entry that extracts arguments and guards the
// native body.
#include <array>

#include "arguments.hpp"
#include "guard.hpp"

namespace kvq::py {

// A body receives the matched arguments (borrowed; null for an optional one not given)
// and returns the result as an owned reference.
template <std::size_t N>
using Arguments = std::array<PyObject*, N>;

// Entry for a function or static method taking parameters.
template <const FunctionSignature& Signature, std::size_t N, Ref (*Body)(PyObject* self, Arguments<N>&)>
PyObject* fastcall_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
  return guarded_object([&] {
    Arguments<N> matched{};
    extract_arguments(Signature, args, nargs, kwnames, matched.data());
    return Body(self, matched);
  });
}

// Entry for a function or method without parameters.
template <Ref (*Body)(PyObject* self)>
PyObject* noargs_entry(PyObject* self, PyObject*) noexcept {
  return guarded_object([&] { return Body(self); });
}

// A fast-call entry as the method table stores it.
template <auto Entry>
PyCFunction as_cfunction() noexcept {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Entry));
}

}  // namespace kvq::py
