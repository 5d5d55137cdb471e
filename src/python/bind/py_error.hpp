#pragma once
// A Python exception as a C++ value: either one taken from the interpreter after a
// failed call, or one described lazily (class getter + message) and materialised
// only when it is raised, so exception classes come into being on first raise.
#include <string>
#include <string_view>

#include "ref.hpp"

namespace kvq::py {

// Thrown through native code when the interpreter already holds the pending
// exception; the entry-point guard returns null and leaves it in place.
struct ErrorAlreadySet {};

class PyErr {
 public:
  using ClassGetter = PyObject* (*)();  // returns a borrowed class, or null with an error set

  // An exception of the class returned by `getter`, with `message` as its only argument.
  static PyErr lazy(ClassGetter getter, std::string message);
  // An exception of a built-in class (PyExc_TypeError ...).
  static PyErr builtin(PyObject* type, std::string message);
  // Takes the pending exception out of the interpreter (clearing it). With none
  // pending: SystemError "attempted to fetch exception but none was set".
  static PyErr fetch();

  // Makes this the interpreter's pending exception.
  void restore() &&;
  // The exception object, materialised if lazy (new reference; null only if creating
  // the class failed, with that error pending).
  Ref value() &&;

  // Whether the exception is an instance of `exception_class` (a lazy one is judged
  // by the class it will have).
  bool matches(PyObject* exception_class) const;

  // "{type qualname}: {str(exc)}", with "<exception str() failed>" when str() raises.
  std::string display();

 private:
  Ref value_;  // a materialised exception instance
  PyObject* builtin_ = nullptr;
  ClassGetter getter_ = nullptr;
  std::string message_;
};

// Raises a lazily built exception at once and signals it to the guard.
[[noreturn]] void raise(PyErr error);
[[noreturn]] void raise_type_error(std::string message);
[[noreturn]] void raise_value_error(std::string message);
[[noreturn]] void raise_runtime_error(std::string message);
[[noreturn]] void raise_attribute_error(std::string message);

// Throws ErrorAlreadySet when `object` is null (a failed C-API call); returns it owned.
Ref check(PyObject* new_reference);
// Throws ErrorAlreadySet when `status` is negative.
void check_status(int status);

}  // namespace kvq::py
