#pragma once
// PyWalletError: the error of the Python wallet classes. It reaches Python as
// kvq_sdk.PyWalletError, "wallet: " followed by its text; a balance that is no
// unsigned 128-bit integer reaches it as kvq_sdk.DecimalConversionError.
#include <string>
#include <variant>

#include "bind/binding_error.hpp"
#include "kvq/decimal/decimal.hpp"
#include "kvq/wallet/wallet_args.hpp"
#include "kvq/wallet/wallet_error.hpp"

namespace kvq::python {

struct PyWalletError {
  struct Wallet {
    wallet::WalletError error;
  };
  struct TokenSymbolConversion {
    std::string token;
  };
  struct IdentifierConversion {
    std::string ident;
  };
  struct EthAddrConversion {
    std::string address;
  };
  struct Serialization {
    std::string error;
  };
  struct UninitializedWallet {};
  struct KeyNotFound {
    std::string key;
  };
  struct DecimalConversion {
    std::string stringified_value;
    std::string message;
  };
  std::variant<Wallet, TokenSymbolConversion, IdentifierConversion, EthAddrConversion, Serialization,
               UninitializedWallet, KeyNotFound, DecimalConversion>
      error;

  std::string to_string() const;
};

[[noreturn]] void raise_wallet_error(const PyWalletError& error);
// The engine's wallet error, as the Wallet variant.
[[noreturn]] void raise_wallet_error(const wallet::WalletError& error);
// A text the wallet could not take, as the variant of the same name.
[[noreturn]] void raise_wallet_error(const wallet::WalletArgsError& error);

// The ConversionU128 error of a failed conversion to an unsigned 128-bit integer:
// "conversion error: {}", debug form `ConversionU128 { error: NaN }`.
py::BindingLayerError u128_conversion_error(decimal::DecimalToU128Error error);

}  // namespace kvq::python
