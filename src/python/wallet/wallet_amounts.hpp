#pragma once
// Amounts between Python and the wallet's decimals: an int that fits 64 bits is taken
// exactly, any other object through its str() text; balances come back as Python
// ints when they are unsigned 128-bit integers.
#include <string>

#include "bind/ref.hpp"
#include "kvq/decimal/decimal.hpp"
#include "kvq/wallet/big_int.hpp"

namespace kvq::python {

// ValueError with the parser's message when the text is no decimal number, plain or
// scientific.
decimal::Decimal amount_from_py(PyObject* value);

// The balance as an int; kvq_sdk.DecimalConversionError when it is absent, negative,
// fractional or beyond 128 bits.
py::Ref amount_to_py(const decimal::Decimal& amount);

// A liquidity: any int (or object with an integer value), of any size and sign.
wallet::BigInt liquidity_from_py(PyObject* value);

}  // namespace kvq::python
