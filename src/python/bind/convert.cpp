#include "convert.hpp"

#include "arguments.hpp"
#include "py_error.hpp"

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
  if (result == -1 && PyErr_Occurred()) throw ErrorAlreadySet{};
  return result;
}

std::uint64_t as_u64(PyObject* value) {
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
  return std::string(as_str(text.get()));
}

std::vector<std::string> as_str_list(PyObject* value) {
  if (PyUnicode_Check(value)) raise_type_error("Can't extract `str` to `Vec`");
  if (!PySequence_Check(value)) raise_cannot_convert(value, "Sequence");
  Py_ssize_t size = PySequence_Size(value);
  if (size < 0) throw ErrorAlreadySet{};
  std::vector<std::string> texts;
  texts.reserve(static_cast<std::size_t>(size));
  for (Py_ssize_t i = 0; i < size; ++i) {
    Ref item = check(PySequence_GetItem(value, i));
    texts.emplace_back(as_str(item.get()));
  }
  return texts;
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

Ref to_py_list(const std::vector<std::string>& texts) {
  Ref list = check(PyList_New(static_cast<Py_ssize_t>(texts.size())));
  for (std::size_t i = 0; i < texts.size(); ++i)
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), to_py(texts[i]).release());
  return list;
}

}  // namespace kvq::py
