#pragma once
// The Python object that carries a native value of type T, its borrow state, and the
// typed access that class files use: new instances, self checks and borrows.
#include <new>
#include <utility>

#include "arguments.hpp"
#include "class_decl.hpp"
#include "panic_exception.hpp"

namespace kvq::py {

template <class T>
struct Instance {
  PyObject_HEAD
  Py_ssize_t borrows;  // -1: one exclusive borrow; n > 0: n shared borrows
  T value;
};

// Deallocation never raises: a failure while destroying the value is reported as
// unraisable and the object is still freed.
template <class T>
void dealloc_instance(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  try {
    reinterpret_cast<Instance<T>*>(self)->value.~T();
  } catch (const std::exception& error) {
    set_panic(error.what());
    PyErr_WriteUnraisable(self);
  }
  type->tp_free(self);
  Py_DECREF(type);
}

// A new Python instance of `decl` holding `value` (no constructor runs).
template <class T>
Ref wrap_instance(ClassDecl& decl, T value) {
  PyTypeObject* type = type_object(decl);
  Ref object = check(type->tp_alloc(type, 0));
  auto* instance = reinterpret_cast<Instance<T>*>(object.get());
  instance->borrows = 0;
  new (&instance->value) T(std::move(value));
  return object;
}

// `object` as an instance of `decl` (or of a Python subclass); TypeError otherwise.
template <class T>
Instance<T>* instance_of(ClassDecl& decl, PyObject* object) {
  if (!PyObject_TypeCheck(object, type_object(decl))) raise_cannot_convert(object, decl.name);
  return reinterpret_cast<Instance<T>*>(object);
}

// Shared use of an instance's value for one call.
template <class T>
class Borrowed {
 public:
  explicit Borrowed(Instance<T>* instance) : instance_(instance) {
    if (instance_->borrows < 0) raise_runtime_error("Already mutably borrowed");
    ++instance_->borrows;
  }
  Borrowed(const Borrowed&) = delete;
  Borrowed& operator=(const Borrowed&) = delete;
  ~Borrowed() { --instance_->borrows; }
  const T& operator*() const { return instance_->value; }
  const T* operator->() const { return &instance_->value; }

 private:
  Instance<T>* instance_;
};

// Exclusive use of an instance's value for one call.
template <class T>
class BorrowedMut {
 public:
  explicit BorrowedMut(Instance<T>* instance) : instance_(instance) {
    if (instance_->borrows != 0) raise_runtime_error("Already borrowed");
    instance_->borrows = -1;
  }
  BorrowedMut(const BorrowedMut&) = delete;
  BorrowedMut& operator=(const BorrowedMut&) = delete;
  ~BorrowedMut() { instance_->borrows = 0; }
  T& operator*() const { return instance_->value; }
  T* operator->() const { return &instance_->value; }

 private:
  Instance<T>* instance_;
};

// The class description's size and deallocation for a native value of type T.
template <class T>
constexpr Py_ssize_t instance_size = static_cast<Py_ssize_t>(sizeof(Instance<T>));

}  // namespace kvq::py
