/*
 * Carries market-data numbers into Python through text: a decimal by its string form into
 * decimal.Decimal, an integer by hexadecimal digits into the C API's parser. Where that fails, the
 * pending Python exception is cleared before the panic. The last two functions make no Python
 * object.
 */
#include "tessarul/conversions.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <string>

#include "bind/convert.hpp"
#include "kvq/base/panic.hpp"

namespace kvq::python {

py::Ref py_decimal(const market_data::BigDecimal& value) { return py_decimal_from_text(value.to_string()); }

py::Ref py_decimal_from_text(std::string_view value) {
  py::Ref module = py::Ref::steal(PyImport_ImportModule("decimal"));
  py::Ref decimal_class = module ? py::Ref::steal(PyObject_GetAttrString(module.get(), "Decimal")) : py::Ref();
  py::Ref text = py::to_py(value);
  py::Ref result = decimal_class ? py::Ref::steal(PyObject_CallOneArg(decimal_class.get(), text.get())) : py::Ref();
  if (!result) {
    PyErr_Clear();
    kvq::panic("Failed to convert to Python Decimal");
  }
  return result;
}

py::Ref py_int(const market_data::BigUint& value) {
  std::string hex = "0";
  // Digits are 32-bit with the least significant first, so they are read from the end, each padded
  // to eight places: {5, 1} gives "00000000100000005", which is 2^32 + 5. The leading "0" lets a
  // number without digits parse as zero.
  for (auto digit = value.digits.rbegin(); digit != value.digits.rend(); ++digit) hex += fmt::format("{:08x}", *digit);
  PyObject* result = PyLong_FromString(hex.c_str(), nullptr, 16);
  if (result == nullptr) {
    PyErr_Clear();
    kvq::panic("Failed to convert to Python int");
  }
  return py::Ref::steal(result);
}

py::Ref py_int(const market_data::BigInt& value) {
  py::Ref magnitude = py_int(value.magnitude);
  if (value.sign >= 0) return magnitude;
  return py::check(PyNumber_Negative(magnitude.get()));
}

std::string fee_tier_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  // Enough places for every digit of a double, so the cut is exact.
  std::string text = fmt::format("{:.1100f}", value);
  // Keeps the point and four places: in "0.29999..." the point is at 1, so six characters stay,
  // "0.2999".
  text.resize(text.find('.') + 5);
  // A small negative such as -0.00001 is cut to "-0.0000", which loses its sign here.
  if (text.front() == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
  return text;
}

std::int64_t unix_seconds(sim::UtcTime time) {
  // Floor, unlike a duration_cast, takes half a second before the epoch to -1, not 0.
  return std::chrono::floor<std::chrono::seconds>(time).time_since_epoch().count();
}

}  // namespace kvq::python
