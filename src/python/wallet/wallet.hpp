#pragma once
// Wallet: an agent's wallet as Python code holds it, always its own copy of an engine
// wallet, plus the per-protocol Python objects kept beside it. WalletState: a snapshot
// of a wallet's holdings and token metadata.
//
// Wallets cross into and out of the engine by copy: `wrap_wallet` unpickles the
// engine wallet's stored objects into a new Python Wallet, `wallet_from_py` stores a
// Python Wallet's objects as the bytes of their own `dumps()`. Both report an object
// that does not make the trip instead of leaving it out.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bind/instance.hpp"
#include "bind/ref_vector.hpp"
#include "kvq/wallet/wallet.hpp"
#include "kvq/wallet/wallet_args.hpp"

namespace kvq::python {

// The per-protocol Python objects of a wallet by key, in the order they were given.
using PyMetadata = py::RefVector<std::pair<std::string, py::Ref>>;

struct WalletValue {
  // Absent only between the no-argument constructor (which unpickling uses) and
  // `__setstate__`.
  std::optional<wallet::Wallet> inner;
  PyMetadata py_metadata;

  int traverse(visitproc visit, void* arg) const;
  void clear() { py_metadata.clear(); }
};

struct WalletStateValue {
  std::vector<wallet::TokenMetadataArgs> tokens_metadata;
  std::vector<std::pair<std::string, decimal::u128>> holdings;
};

extern py::ClassDecl<WalletValue> wallet_class;
extern py::ClassDecl<WalletStateValue> wallet_state_class;

// A new Python Wallet holding `wallet`, its stored objects unpickled with
// `pickle.loads`. PyWalletError (Serialization) naming the first key whose object
// does not unpickle.
py::Ref wrap_wallet(wallet::Wallet wallet);

// The engine wallet of a Python Wallet (or of a subclass's instance), its
// `user_metadata_store` refilled from the object's per-protocol objects through their
// own `dumps()`. TypeError naming "Wallet" for another object; PyWalletError
// (Serialization) naming the first key whose `dumps()` raises or returns anything but
// bytes; the panic "Wallet is None only for deserialization" for a wallet made
// without arguments and never restored.
wallet::Wallet wallet_from_py(PyObject* object);

}  // namespace kvq::python

namespace kvq::python {

// The engine wallet of an initialised Python wallet; the panic "Wallet is None only
// for deserialization" otherwise.
const wallet::Wallet& engine_wallet(const WalletValue& value);
// The engine wallet, or PyWalletError (UninitializedWallet).
wallet::Wallet& initialised(WalletValue& value);
const wallet::Wallet& initialised(const WalletValue& value);
// A token argument as a symbol, or PyWalletError (TokenSymbolConversion) with the text.
wallet::TokenSymbol token_symbol(std::string_view text);

}  // namespace kvq::python
