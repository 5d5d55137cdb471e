// WalletState: a wallet's holdings and token metadata as `get_state` saw them, which
// `restore_from_state` puts back.
#include "bind/convert.hpp"
#include "bind/declare.hpp"
#include "wallet/py_wallet_error.hpp"
#include "wallet/token_metadata.hpp"
#include "wallet/wallet.hpp"
#include "wallet/wallet_methods.hpp"

namespace kvq::python {

// constinit makes the compiler reject a declaration that would need code run at start-up, so no
// static initialiser can meet it half built.
constinit py::ClassDecl<WalletStateValue> wallet_state_class{
    {.name = "WalletState", .module = "kvq_sdk", .subclassable = true}};

py::Ref get_state_snapshot(const WalletValue& value) {
  if (!value.inner) kvq::panic(PyWalletError{PyWalletError::UninitializedWallet{}}.to_string());
  WalletStateValue state;
  for (const auto& [symbol, amount] : value.inner->holdings) {
    // Amounts go into the snapshot as u128 integers. One that does not convert raises a Python
    // error for the whole call, so no partial snapshot is handed out.
    auto exact = amount.to_u128();
    if (!exact) py::raise(py::binding_error_into_pyerr(u128_conversion_error(exact.error())));
    state.holdings.emplace_back(std::string(symbol.as_str()), *exact);
  }
  for (const auto& [symbol, metadata] : value.inner->tokens_metadata) {
    state.tokens_metadata.push_back(
        {std::string(metadata.name.as_str()), std::string(metadata.symbol.as_str()), metadata.decimals});
  }
  return py::wrap(wallet_state_class, std::move(state));
}

// Replaces the holdings as a whole; the snapshot's token metadata is not applied.
void restore_from_state(WalletValue& value, PyObject* state) {
  // Copies the snapshot out of the Python object, so the borrow ends with the lambda, before the
  // wallet is touched.
  WalletStateValue snapshot = py::convert_argument("state", [&] {
    auto borrow = py::instance_of(wallet_state_class, state)->borrow();
    return *borrow;
  });
  if (!value.inner) return;
  // Filled aside and moved in last, so an exception midway leaves the old holdings whole. If two
  // keys give the same symbol, the later amount wins.
  wallet::Holdings holdings;
  for (const auto& [key, amount] : snapshot.holdings)
    holdings.insert_or_assign(token_symbol(key), decimal::Decimal::from_parts(amount, 0, false));
  value.inner->holdings = std::move(holdings);
}

}  // namespace kvq::python
