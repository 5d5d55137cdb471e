#pragma once
// Python ints of any size and the wallet's unbounded integers.
#include "bind/ref.hpp"
#include "kvq/wallet/big_int.hpp"

namespace kvq::python {

// A non-negative int of any size (or an object with an integer value). TypeError for
// anything else, OverflowError "can't convert negative int to unsigned" for a
// negative one.
wallet::BigInt big_uint_from_py(PyObject* value);

// A new Python int with the value of `value`.
py::Ref big_int_to_py(const wallet::BigInt& value);

}  // namespace kvq::python
