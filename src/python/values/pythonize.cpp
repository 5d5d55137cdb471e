/*
 * Builds Python objects from document values by recursion: pythonize chooses by kind, and list and
 * dict call it again for what they contain. The first failure ends the whole conversion and
 * travels up as text, a Python error being fetched into that text; the containers built so far are
 * released by their Ref.
 */
#include "values/pythonize.hpp"

#include <fmt/format.h>

#include <string_view>

#include "bind/convert.hpp"
#include "kvq/serial/json.hpp"
#include "kvq/wideint/int128_text.hpp"

namespace kvq::python {
namespace {

using Made = std::expected<py::Ref, std::string>;

std::string pending_error_text() { return py::PyErr::fetch().display(); }

// Takes over the new reference a Python API call returned. Null means that call left an error
// pending, so the check must follow it directly.
Made checked(PyObject* made) {
  if (made == nullptr) return std::unexpected(pending_error_text());
  return py::Ref::steal(made);
}

Made from_text(std::string_view text) {
  return checked(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

Made integer(const serial::Value& value) {
  if (value.kind() == serial::Kind::UInt) {
    const serial::u128 magnitude = value.as_uint();
    // Values up to 2^64 - 1 convert directly; from 18446744073709551616 on, the number goes
    // through decimal text.
    if (magnitude <= UINT64_MAX) return checked(PyLong_FromUnsignedLongLong(static_cast<std::uint64_t>(magnitude)));
    return checked(PyLong_FromString(wideint::to_string(magnitude).c_str(), nullptr, 10));
  }
  const serial::i128 negative = value.as_negint();
  if (negative >= INT64_MIN) return checked(PyLong_FromLongLong(static_cast<std::int64_t>(negative)));
  // The cast to unsigned comes before the negation because the magnitude of -2^127 does not fit
  // the signed type.
  return checked(
      PyLong_FromString(("-" + wideint::to_string(-static_cast<serial::u128>(negative))).c_str(), nullptr, 10));
}

Made list(const serial::Value& value) {
  auto made = checked(PyList_New(static_cast<Py_ssize_t>(value.items().size())));
  if (!made) return made;
  Py_ssize_t index = 0;
  for (const serial::Value& item : value.items()) {
    auto converted = pythonize(item);
    if (!converted) return converted;
    // PyList_SET_ITEM takes over the reference, hence release(); the list would otherwise hold an
    // object that `converted` also drops.
    PyList_SET_ITEM(made->get(), index++, converted->release());
  }
  return made;
}

Made dict(const serial::Value& value) {
  auto made = checked(PyDict_New());
  if (!made) return made;
  for (std::size_t i = 0; i < value.member_count(); ++i) {
    if (!value.key(i).is_text()) return std::unexpected(std::string("key must be a string"));
    auto key = from_text(value.key(i).as_text());
    if (!key) return key;
    auto member = pythonize(value.member(i));
    if (!member) return member;
    // PyDict_SetItem takes references of its own, so `key` and `member` keep theirs. A repeated
    // key ends with the later value.
    if (PyDict_SetItem(made->get(), key->get(), member->get()) < 0) return std::unexpected(pending_error_text());
  }
  return made;
}

}  // namespace

std::expected<py::Ref, std::string> pythonize(const serial::Value& value) {
  switch (value.kind()) {
    case serial::Kind::Null: return py::Ref::borrow(Py_None);
    case serial::Kind::Bool: return py::Ref::borrow(value.as_bool() ? Py_True : Py_False);
    case serial::Kind::UInt:
    case serial::Kind::NegInt: return integer(value);
    case serial::Kind::Float: return checked(PyFloat_FromDouble(value.as_float()));
    case serial::Kind::Text: return from_text(value.as_text());
    case serial::Kind::Array: return list(value);
    case serial::Kind::Map:
    case serial::Kind::Object: return dict(value);
    case serial::Kind::Raw: {
      // Raw holds JSON text, which is parsed first and then converted like any other value: the
      // text [1] becomes a list holding 1.
      auto parsed = serial::read_json(value.as_text());
      if (!parsed) return std::unexpected(parsed.error().text());
      return pythonize(*parsed);
    }
    case serial::Kind::Bytes:
    case serial::Kind::Ext: break;
  }
  return std::unexpected(std::string("unsupported type: bytes"));
}

}  // namespace kvq::python
