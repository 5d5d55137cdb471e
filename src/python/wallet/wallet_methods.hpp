#pragma once
// The methods of the Python Wallet defined beside their own helpers: balances,
// transfers and position tokens (wallet_methods.cpp), the WalletState snapshot
// (wallet_state.cpp) and the live holdings view (holdings_map.cpp). wallet.cpp lists
// them with the rest of the class in its one block.
#include <Python.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bind/ref.hpp"
#include "wallet/wallet.hpp"

namespace kvq::python {

py::Ref get_balance_of(const WalletValue& value, std::string_view token);
double get_balance_of_float(const WalletValue& value, std::string_view token);
double get_float_representation(const WalletValue& value, PyObject* amount, std::string_view identifier);
void drop_token(WalletValue& value, std::string_view token);
bool has_enough_balance(const WalletValue& value, PyObject* amount, std::string_view identifier,
                        const std::optional<std::string>& action_name);
void transfer_from(WalletValue& value, std::string_view token, PyObject* amount,
                   const std::optional<std::string>& action_name);
void transfer_to(WalletValue& value, std::string_view token, PyObject* amount,
                 const std::optional<std::string>& action_name);
py::Ref get_erc721_token(const WalletValue& value, std::string_view token_id,
                         const std::optional<std::string>& action_name);
py::Ref get_erc721_tokens(const WalletValue& value);
py::Ref get_erc721_tokens_for_pool_name(const WalletValue& value, std::string_view pool_name);
void mint_erc721(WalletValue& value, PyObject* token);
std::vector<std::int32_t> get_token_id_tick_range(const WalletValue& value, std::string_view token_id,
                                                  const std::optional<std::string>& action_name);
void has_enough_liquidity(const WalletValue& value, PyObject* token, PyObject* amount,
                          const std::optional<std::string>& action_name);
std::string get_next_token_id(WalletValue& value, const std::string& token_id, const std::string& pool_name);
void replace_erc721_token(WalletValue& value, PyObject* erc721_token);

// `get_state`: a new WalletState of the wallet's holdings and token metadata.
py::Ref get_state_snapshot(const WalletValue& value);
void restore_from_state(WalletValue& value, PyObject* state);

// `holdings`: a new live view over the wallet object itself, a getter of the
// interpreter's own form (it needs the object, not only its value).
PyObject* wallet_holdings(PyObject* self, void*);

}  // namespace kvq::python
