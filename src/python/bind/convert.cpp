/*
 * Moves values between Python objects and native types through the C API, turning its error
 * results into C++ exceptions. Readers check the object's type or leave that to the interpreter,
 * then test for a pending error. Writers return an owning Ref; a list is made by new_list, then
 * filled slot by slot with set_list_item.
 */
#include "convert.hpp"

#include "arguments.hpp"

namespace kvq::py {

std::string_view as_str(PyObject* value) {
  if (!PyUnicode_Check(value)) raise_cannot_convert(value, "PyString");
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(value, &size);
  if (utf8 == nullptr) throw ErrorAlreadySet{};
  return {utf8, static_cast<std::size_t>(size)};
}

std::int64_t as_i64(PyObject* value) {
  long long result = PyLong_AsLongLong(value);
  // -1 is also a legitimate value, so only a pending error tells a failure from a converted -1.
  if (result == -1 && PyErr_Occurred()) throw ErrorAlreadySet{};
  return result;
}

std::uint64_t as_u64(PyObject* value) {
  // PyLong_AsUnsignedLongLong takes only int objects, so __index__ is applied first; a negative
  // number then fails with OverflowError.
  Ref number = check(PyNumber_Index(value));
  unsigned long long result = PyLong_AsUnsignedLongLong(number.get());
  if (result == static_cast<unsigned long long>(-1) && PyErr_Occurred()) throw ErrorAlreadySet{};
  return result;
}

double as_f64(PyObject* value) {
  double result = PyFloat_AsDouble(value);
  if (result == -1.0 && PyErr_Occurred()) throw ErrorAlreadySet{};
  return result;
}

bool as_bool(PyObject* value) {
  if (!PyBool_Check(value)) raise_cannot_convert(value, "PyBool");
  return value == Py_True;
}

std::string as_int_text(PyObject* value) {
  Ref number = check(PyNumber_Index(value));
  Ref text = check(PyObject_Str(number.get()));
  // The view points into `text`, which dies on return, so the characters are copied out.
  return std::string(as_str(text.get()));
}

Py_ssize_t sequence_length(PyObject* value) {
  // A str passes PySequence_Check, so it must be refused first.
  if (PyUnicode_Check(value)) raise_type_error("Can't extract `str` to `Vec`");
  if (!PySequence_Check(value)) raise_cannot_convert(value, "Sequence");
  Py_ssize_t size = PySequence_Size(value);
  if (size < 0) throw ErrorAlreadySet{};
  return size;
}

void raise_out_of_range() {
  raise(PyErr::builtin(PyExc_OverflowError, "out of range integral type conversion attempted"));
}

Ref to_py(std::string_view text) {
  return check(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}
Ref to_py(std::int64_t value) { return check(PyLong_FromLongLong(value)); }
Ref to_py_u64(std::uint64_t value) { return check(PyLong_FromUnsignedLongLong(value)); }
Ref to_py(double value) { return check(PyFloat_FromDouble(value)); }
Ref to_py_bool(bool value) { return Ref::borrow(value ? Py_True : Py_False); }
Ref none() { return Ref::borrow(Py_None); }

Ref int_from_text(const std::string& decimal_text) {
  return check(PyLong_FromString(decimal_text.c_str(), nullptr, 10));
}

Ref new_list(std::size_t size) { return check(PyList_New(static_cast<Py_ssize_t>(size))); }

void set_list_item(PyObject* list, std::size_t index, Ref item) {
  // The macro steals the released reference, checks no bounds and does not drop a previous item:
  // fill each slot of a fresh list once.
  PyList_SET_ITEM(list, static_cast<Py_ssize_t>(index), item.release());
}

}  // namespace kvq::py
