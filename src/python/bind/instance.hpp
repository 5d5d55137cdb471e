#pragma once
// ClassDecl<T>: a class whose instances carry a native value of type T. The instance
// layout, deallocation and, for values that hold Python objects, the cyclic garbage
// collector's traversal and clearing all follow from T. Also the typed access that
// class files use: new instances, self checks and borrows.
//
// A value holds Python objects when T has `int traverse(visitproc, void*) const`
// (visiting each held object, e.g. with Ref::visit) and `void clear()` (dropping
// them); its class then takes part in cyclic garbage collection.
#include <concepts>
#include <new>
#include <type_traits>
#include <utility>

#include "arguments.hpp"
#include "borrow.hpp"
#include "class_decl.hpp"
#include "deferred_drops.hpp"
#include "panic_exception.hpp"

namespace kvq::py {

template <class T>
struct Instance {
  PyObject_HEAD BorrowState borrows;
  T value;

  Borrowed<T> borrow() { return {borrows, value}; }
  BorrowedMut<T> borrow_mut() { return {borrows, value}; }
};

template <class T>
concept HoldsPythonObjects = requires(const T& held, T& value, visitproc visit, void* arg) {
  { held.traverse(visit, arg) } -> std::same_as<int>;
  value.clear();
};

namespace detail {

template <class T>
Instance<T>* as_instance(PyObject* self) {
  return reinterpret_cast<Instance<T>*>(self);
}

// Deallocation never raises: a failure while destroying the value is reported as
// unraisable and the object is still freed. Destroying the value drops what it holds,
// which may run Python code where the interpreter ends the thread by unwinding it; the
// unwind passes (the object is then left, with the thread). What the engine's noexcept
// destructors inside the value left (deferred_drops.hpp) is dropped once it is gone.
template <class T>
void dealloc_instance(PyObject* self) {
  static_assert(!HoldsPythonObjects<T> || !std::is_nothrow_destructible_v<T>,
                "a value holding Python objects drops them as it is destroyed, which runs Python code: its "
                "destructor may not be noexcept");
  PyTypeObject* type = Py_TYPE(self);
  if constexpr (HoldsPythonObjects<T>) PyObject_GC_UnTrack(self);
  try {
    as_instance<T>(self)->value.~T();
  } catch (const std::exception& error) {
    set_panic(error.what());
    PyErr_WriteUnraisable(self);
  }
  type->tp_free(self);
  Py_DECREF(type);
  drop_left_here_if_any();
}

template <class T>
int traverse_instance(PyObject* self, visitproc visit, void* arg) {
  Py_VISIT(Py_TYPE(self));  // instances of heap types keep their type alive
  return std::as_const(as_instance<T>(self)->value).traverse(visit, arg);
}

template <class T>
int clear_instance(PyObject* self) {
  as_instance<T>(self)->value.clear();
  return 0;
}

template <class T>
constexpr traverseproc traverse_of() {
  if constexpr (HoldsPythonObjects<T>) return &traverse_instance<T>;
  return nullptr;
}

template <class T>
constexpr inquiry clear_of() {
  if constexpr (HoldsPythonObjects<T>) return &clear_instance<T>;
  return nullptr;
}

}  // namespace detail

template <class T>
class ClassDecl : public ClassDeclBase {
 public:
  using Value = T;
  constexpr explicit ClassDecl(ClassOptions class_options)
      : ClassDeclBase(class_options, static_cast<Py_ssize_t>(sizeof(Instance<T>)), &detail::dealloc_instance<T>,
                      detail::traverse_of<T>(), detail::clear_of<T>()) {}
};

// A new Python instance of `type` (the class or a Python subclass of it) holding
// `value`; no constructor runs. Raw constructor slots use it with the subtype given.
template <class T>
Ref construct_instance(PyTypeObject* type, T value) {
  // The move alone: a value that drops Python objects may unwind from its destructor.
  static_assert(noexcept(::new (static_cast<void*>(nullptr)) T(std::declval<T>())),
                "a half-built instance could not be freed");
  Ref object = check(type->tp_alloc(type, 0));
  if constexpr (HoldsPythonObjects<T>) PyObject_GC_UnTrack(object.get());  // not traversable until built
  Instance<T>* instance = detail::as_instance<T>(object.get());
  instance->borrows = 0;
  new (&instance->value) T(std::move(value));
  if constexpr (HoldsPythonObjects<T>) PyObject_GC_Track(object.get());
  return object;
}

// A new Python instance of the declared class holding `value`.
template <class T>
Ref wrap(ClassDecl<T>& decl, T value) {
  return construct_instance(type_object(decl), std::move(value));
}

// `object` as an instance of `decl` (or of a Python subclass); TypeError otherwise.
template <class T>
Instance<T>* instance_of(ClassDecl<T>& decl, PyObject* object) {
  if (!PyObject_TypeCheck(object, type_object(decl))) raise_cannot_convert(object, decl.options.name);
  return detail::as_instance<T>(object);
}

}  // namespace kvq::py
