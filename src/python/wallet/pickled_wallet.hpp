#pragma once
// The pickled state of a Python `Wallet`: its engine wallet as a MessagePack record
// in the named form (nested records named too); the reader takes either form at
// every level, nesting at most 1024 deep, and ignores bytes after the record.
#include <expected>
#include <string>

#include "bind/ref.hpp"
#include "kvq/wallet/wallet.hpp"

namespace kvq::python {

// A new `bytes` object holding the wallet's state.
py::Ref pickled_wallet(const wallet::Wallet& wallet);

// The wallet that `state` holds. Fails with the text the Python wallet reports as
// its serialisation error: the binding layer's conversion text naming `PyBytes` for
// a state that is not bytes, else the decoder's text.
std::expected<wallet::Wallet, std::string> unpickled_wallet(PyObject* state);

}  // namespace kvq::python
