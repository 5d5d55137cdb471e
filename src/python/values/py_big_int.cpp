/*
 * Converts between Python ints and vectors of base-2^32 digits, least significant first, by way of
 * hexadecimal text. Reading cuts the text into digits from its right end; writing starts at the
 * last, most significant digit and works down.
 */
#include "values/py_big_int.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bind/convert.hpp"

namespace kvq::python {
namespace {

// Hexadecimal text is where both sides meet in linear time: 8 hex digits make one
// base-2^32 digit.
constexpr std::size_t kHexPerDigit = 8;

// Expects at most 8 lowercase hex characters without a prefix; a ninth would shift the first one
// out.
std::uint32_t hex_value(std::string_view hex) {
  std::uint32_t value = 0;
  for (char c : hex) {
    const int nibble = c <= '9' ? c - '0' : c - 'a' + 10;
    value = (value << 4) | static_cast<std::uint32_t>(nibble);
  }
  return value;
}

}  // namespace

wallet::BigInt big_uint_from_py(PyObject* value) {
  py::Ref number = py::check(PyNumber_Index(value));
  py::Ref zero = py::check(PyLong_FromLong(0));
  const int negative = PyObject_RichCompareBool(number.get(), zero.get(), Py_LT);
  if (negative < 0) throw py::ErrorAlreadySet{};
  if (negative == 1) py::raise(py::PyErr::builtin(PyExc_OverflowError, "can't convert negative int to unsigned"));
  py::Ref text = py::check(PyNumber_ToBase(number.get(), 16));
  std::string_view hex = py::as_str(text.get()).substr(2);  // after "0x"
  std::vector<std::uint32_t> digits;
  digits.reserve(hex.size() / kHexPerDigit + 1);
  for (std::size_t end = hex.size(); end > 0;) {
    // Only the top digit may be short: "123456789" is cut into "23456789" and then "1".
    const std::size_t begin = end > kHexPerDigit ? end - kHexPerDigit : 0;
    digits.push_back(hex_value(hex.substr(begin, end - begin)));
    end = begin;
  }
  return wallet::BigInt::from_digits(digits);
}

py::Ref big_int_to_py(const wallet::BigInt& value) {
  std::span<const std::uint32_t> digits = value.digits();
  if (digits.empty()) return py::check(PyLong_FromLong(0));
  std::string hex = value.is_negative() ? "-" : "";
  hex += fmt::format("{:x}", digits.back());
  // Lower digits need their leading zeros: {5, 1} becomes "100000005", which is 2^32 + 5, where
  // unpadded text would read as 0x15.
  for (std::size_t i = digits.size() - 1; i-- > 0;) hex += fmt::format("{:08x}", digits[i]);
  return py::check(PyLong_FromString(hex.c_str(), nullptr, 16));
}

}  // namespace kvq::python
