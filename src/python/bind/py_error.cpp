/*
 * Carries Python errors through C++ code: raise() makes the error pending in the interpreter, then
 * throws the empty ErrorAlreadySet to unwind to the guard. A PyErr holds either a finished
 * exception object or a class and a message, and value() turns the second form into the first for
 * restore() and display(). The code works on Python objects throughout, so its callers hold the
 * interpreter lock.
 */
#include "py_error.hpp"

namespace kvq::py {

PyErr PyErr::lazy(ClassGetter getter, std::string message) {
  PyErr error;
  error.getter_ = getter;
  error.message_ = std::move(message);
  return error;
}

PyErr PyErr::builtin(PyObject* type, std::string message) {
  PyErr error;
  error.builtin_ = type;
  error.message_ = std::move(message);
  return error;
}

PyErr PyErr::fetch() {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  if (type == nullptr) return builtin(PyExc_SystemError, "attempted to fetch exception but none was set");
  // The value may still be null or a bare argument here; normalising makes it an instance, the one
  // part that is kept.
  PyErr_NormalizeException(&type, &value, &traceback);
  // The traceback has to move onto the value, because its own reference is dropped below.
  if (traceback != nullptr && value != nullptr) PyException_SetTraceback(value, traceback);
  Py_XDECREF(type);
  Py_XDECREF(traceback);
  PyErr error;
  error.value_ = Ref::steal(value);
  return error;
}

Ref PyErr::value() && {
  if (value_) return std::move(value_);
  PyObject* type = builtin_ != nullptr ? builtin_ : getter_();
  if (type == nullptr) return {};
  Ref text = Ref::steal(PyUnicode_FromStringAndSize(message_.data(), static_cast<Py_ssize_t>(message_.size())));
  if (!text) return {};
  return Ref::steal(PyObject_CallOneArg(type, text.get()));
}

void PyErr::restore() && {
  Ref exception = std::move(*this).value();
  if (!exception) return;  // creating it failed; that error is pending instead
  // PyErr_SetObject takes references of its own, so the handle still releases the one it holds.
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.get())), exception.get());
}

bool PyErr::matches(PyObject* exception_class) const {
  if (value_) return PyErr_GivenExceptionMatches(value_.get(), exception_class) != 0;
  return builtin_ != nullptr && PyErr_GivenExceptionMatches(builtin_, exception_class) != 0;
}

std::string PyErr::display() {
  // value() consumes its object, so it runs on a copy; keeping the result lets a later restore()
  // raise this same exception.
  if (!value_) value_ = PyErr(*this).value();
  if (!value_) {
    PyErr_Clear();
    return message_;
  }
  std::string text;
  Ref qualname = Ref::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(value_.get())), "__qualname__"));
  const char* name = qualname ? PyUnicode_AsUTF8(qualname.get()) : nullptr;
  text = name != nullptr ? name : Py_TYPE(value_.get())->tp_name;
  // A failed name lookup leaves its error pending, and str() must not run with one set.
  PyErr_Clear();
  Ref str = Ref::steal(PyObject_Str(value_.get()));
  const char* utf8 = str ? PyUnicode_AsUTF8(str.get()) : nullptr;
  if (utf8 == nullptr) {
    PyErr_Clear();
    return text + ": <exception str() failed>";
  }
  return text + ": " + utf8;
}

void raise(PyErr error) {
  std::move(error).restore();
  throw ErrorAlreadySet{};
}
void raise_type_error(std::string message) { raise(PyErr::builtin(PyExc_TypeError, std::move(message))); }
void raise_value_error(std::string message) { raise(PyErr::builtin(PyExc_ValueError, std::move(message))); }
void raise_runtime_error(std::string message) { raise(PyErr::builtin(PyExc_RuntimeError, std::move(message))); }
void raise_attribute_error(std::string message) { raise(PyErr::builtin(PyExc_AttributeError, std::move(message))); }

// The throw carries no details, so a null must come from a call that has already set the error.
Ref check(PyObject* new_reference) {
  if (new_reference == nullptr) throw ErrorAlreadySet{};
  return Ref::steal(new_reference);
}

void check_status(int status) {
  if (status < 0) throw ErrorAlreadySet{};
}

}  // namespace kvq::py
