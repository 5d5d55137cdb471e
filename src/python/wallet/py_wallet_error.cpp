/*
 * Turns wallet failures into Python exceptions. Engine errors and argument errors are first
 * converted to `PyWalletError`, whose text is then wrapped in a binding-layer error and raised
 * from a single place. Failed 128-bit conversions are built separately and returned, not raised,
 * because a caller may want only their text.
 */
#include "wallet/py_wallet_error.hpp"

#include <fmt/format.h>

namespace kvq::python {
namespace {

// `std::visit` needs an overload for every alternative of the error, so an alternative added
// without a text here does not compile.
struct Display {
  std::string operator()(const PyWalletError::Wallet& e) const {
    return fmt::format("Wallet error: {}", e.error.to_string());
  }
  std::string operator()(const PyWalletError::TokenSymbolConversion& e) const {
    return fmt::format("TokenSymbol conversion error: {}", e.token);
  }
  std::string operator()(const PyWalletError::IdentifierConversion& e) const {
    return fmt::format("Identifier conversion error: {}", e.ident);
  }
  std::string operator()(const PyWalletError::EthAddrConversion& e) const {
    return fmt::format("EthAddr conversion error: {}", e.address);
  }
  std::string operator()(const PyWalletError::Serialization& e) const {
    return fmt::format("Serialization error: {}", e.error);
  }
  std::string operator()(const PyWalletError::UninitializedWallet&) const {
    return "Uninitialized Wallet constructor without set_state";
  }
  std::string operator()(const PyWalletError::KeyNotFound& e) const {
    return fmt::format("Key not found map: `{}`", e.key);
  }
  std::string operator()(const PyWalletError::DecimalConversion& e) const {
    return fmt::format("failed to convert decimal value: `{} to decimal` due to `{}`", e.stringified_value, e.message);
  }
};

const char* kind_name(decimal::DecimalToU128Error error) {
  switch (error) {
    case decimal::DecimalToU128Error::NaN: return "NaN";
    case decimal::DecimalToU128Error::Negative: return "Negative";
    case decimal::DecimalToU128Error::NonInteger: return "NonInteger";
    // The name differs from the enumerator here: an amount that is too large shows as "Overflow"
    // in debug text.
    case decimal::DecimalToU128Error::TooLarge: return "Overflow";
  }
  // Reached only for a value outside the enumerators. The switch has no default, so compilers can
  // warn when a new enumerator lacks a case.
  return "Overflow";
}

}  // namespace

std::string PyWalletError::to_string() const { return std::visit(Display{}, error); }

void raise_wallet_error(const PyWalletError& error) {
  // The other overloads end here, so the error kind and the wording are settled in one place.
  py::raise(py::binding_error_into_pyerr(py::BindingLayerError::wrap(py::BindingErrorKind::Wallet, error.to_string())));
}

void raise_wallet_error(const wallet::WalletError& error) {
  // Keeps the engine error inside the `Wallet` alternative, which puts "Wallet error: " before its
  // text. Argument errors map to alternatives of their own and do not get that prefix.
  raise_wallet_error(PyWalletError{PyWalletError::Wallet{error}});
}

void raise_wallet_error(const wallet::WalletArgsError& error) {
  struct Convert {
    PyWalletError operator()(const wallet::WalletArgsError::TokenSymbolConversion& e) const {
      return {PyWalletError::TokenSymbolConversion{e.token}};
    }
    PyWalletError operator()(const wallet::WalletArgsError::IdentifierConversion& e) const {
      return {PyWalletError::IdentifierConversion{e.ident}};
    }
    PyWalletError operator()(const wallet::WalletArgsError::DecimalConversion& e) const {
      return {PyWalletError::DecimalConversion{e.stringified_value, e.message}};
    }
  };
  raise_wallet_error(std::visit(Convert{}, error.error));
}

py::BindingLayerError u128_conversion_error(decimal::DecimalToU128Error error) {
  // Carries both the readable message and the short kind name. `HoldingsMap.items()` raises this
  // error, while the map's repr prints its debug form, such as `ConversionU128 { error: NaN }`.
  return py::BindingLayerError::wrap(py::BindingErrorKind::ConversionU128, decimal::to_string(error), kind_name(error));
}

}  // namespace kvq::python
