/*
 * Moves amounts between Python objects and the engine's number types, choosing a direct integer
 * path where the value fits and a text path otherwise.
 */
#include "wallet/wallet_amounts.hpp"

#include "bind/binding_error.hpp"
#include "bind/convert.hpp"
#include "kvq/wideint/int128_text.hpp"
#include "values/py_big_int.hpp"
#include "wallet/py_wallet_error.hpp"

namespace kvq::python {

decimal::Decimal amount_from_py(PyObject* value) {
  if (PyLong_Check(value)) {
    int overflow = 0;
    const long long exact = PyLong_AsLongLongAndOverflow(value, &overflow);
    // -1 is both a valid amount and the error mark, so only a pending error tells them apart. An
    // int of 2^63 sets `overflow` instead and continues below as the text 9223372036854775808.
    if (exact == -1 && PyErr_Occurred()) throw py::ErrorAlreadySet{};
    if (overflow == 0) return decimal::Decimal(static_cast<std::int64_t>(exact));
  }
  py::Ref text = py::check(PyObject_Str(value));
  auto parsed = decimal::decimal_parse(py::as_str(text.get()));
  if (!parsed) py::raise_value_error(parsed.error().to_string());
  return *parsed;
}

py::Ref amount_to_py(const decimal::Decimal& amount) {
  auto value = amount.to_u128();
  if (!value) py::raise(py::binding_error_into_pyerr(u128_conversion_error(value.error())));
  return py::int_from_text(wideint::to_string(*value));
}

wallet::BigInt liquidity_from_py(PyObject* value) {
  // Accepts ints and objects with `__index__`; a float is a TypeError, even 1.0.
  py::Ref index = py::check(PyNumber_Index(value));
  py::Ref zero = py::to_py(std::int64_t{0});
  const int negative = PyObject_RichCompareBool(index.get(), zero.get(), Py_LT);
  py::check_status(negative);
  // Every negative amount compares alike against a liquidity, which is never negative.
  if (negative != 0) return wallet::BigInt(-1);
  return big_uint_from_py(index.get());
}

}  // namespace kvq::python
