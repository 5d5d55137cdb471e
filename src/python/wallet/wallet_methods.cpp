// The Python Wallet's balances, transfers and position tokens: each converts its
// arguments, then calls the engine wallet's operation of the same name.
#include "wallet/wallet_methods.hpp"
#include "bind/convert.hpp"
#include "wallet/lp_token_univ3.hpp"
#include "wallet/py_wallet_error.hpp"
#include "wallet/wallet.hpp"
#include "wallet/wallet_amounts.hpp"

namespace kvq::python {
namespace {

using Action = std::optional<std::string>;

// The argument of a method that takes a position token: a copy of its fields.
wallet::LPTokenUniv3 token_argument(const char* name, PyObject* token) {
  // Passes the argument's name along with the conversion, so the name given here must match the
  // one the method is registered with.
  return py::convert_argument(name, [&] { return extract_lp_token(token); });
}

// Turns an engine result into a plain value or a raised PyWalletError, so callers can use the
// returned value without a test. `check` does the same for operations that yield no value.
template <class T>
T value_or_raise(std::expected<T, wallet::WalletError> result) {
  if (!result) raise_wallet_error(result.error());
  return *std::move(result);
}

void check(const std::expected<void, wallet::WalletError>& result) {
  if (!result) raise_wallet_error(result.error());
}

// The list is created at full length and its slots are filled by index, so the loop must set each
// one before the list reaches Python. The elements are new objects; editing them leaves the
// wallet's tokens alone.
py::Ref token_list(const std::vector<wallet::LPTokenUniv3>& tokens) {
  py::Ref list = py::new_list(tokens.size());
  for (std::size_t i = 0; i < tokens.size(); ++i) py::set_list_item(list.get(), i, wrap_lp_token(tokens[i]));
  return list;
}

}  // namespace

py::Ref get_balance_of(const WalletValue& value, std::string_view token) {
  // The symbol is converted before the wallet is looked at, so a bad token text is reported first
  // even on a wallet without its state.
  auto symbol = token_symbol(token);
  return amount_to_py(initialised(value).get_balance_of(symbol));
}

double get_balance_of_float(const WalletValue& value, std::string_view token) {
  auto symbol = token_symbol(token);
  // Does not pass through amount_to_py, so a fractional balance, which get_balance_of refuses,
  // does not meet that refusal here.
  return initialised(value).balance_of_float(symbol);
}

double get_float_representation(const WalletValue& value, PyObject* amount, std::string_view identifier) {
  // The amount is converted before the identifier: with the amount `abc` and a bad identifier, the
  // caller sees the ValueError about the amount. The transfers and has_enough_balance keep the
  // same order.
  auto exact = amount_from_py(amount);
  auto symbol = token_symbol(identifier);
  return initialised(value).float_representation(exact, symbol);
}

void drop_token(WalletValue& value, std::string_view token) {
  auto symbol = token_symbol(token);
  // Without an engine wallet this does nothing, where the transfers raise. The token text is still
  // validated, so a bad one raises either way.
  if (value.inner) value.inner->drop_token(symbol);
}

bool has_enough_balance(const WalletValue& value, PyObject* amount, std::string_view identifier,
                        const Action& action_name) {
  auto exact = amount_from_py(amount);
  auto symbol = token_symbol(identifier);
  return initialised(value).has_enough_balance(exact, symbol, action_name);
}

void transfer_from(WalletValue& value, std::string_view token, PyObject* amount, const Action& action_name) {
  auto exact = amount_from_py(amount);
  auto symbol = token_symbol(token);
  // Both arguments are converted by now, so a conversion error cannot leave a transfer half done.
  check(initialised(value).transfer_from(symbol, exact, action_name));
}

void transfer_to(WalletValue& value, std::string_view token, PyObject* amount, const Action& action_name) {
  auto exact = amount_from_py(amount);
  auto symbol = token_symbol(token);
  check(initialised(value).transfer_to(symbol, exact, action_name));
}

py::Ref get_erc721_token(const WalletValue& value, std::string_view token_id, const Action& action_name) {
  // Python gets a new object made from the engine's token. To bring changes back into the wallet,
  // pass the object to replace_erc721_token.
  return wrap_lp_token(value_or_raise(initialised(value).get_erc721_token(token_id, action_name)));
}

py::Ref get_erc721_tokens(const WalletValue& value) { return token_list(engine_wallet(value).get_erc721_tokens()); }

py::Ref get_erc721_tokens_for_pool_name(const WalletValue& value, std::string_view pool_name) {
  if (!value.inner) kvq::panic(PyWalletError{PyWalletError::UninitializedWallet{}}.to_string());
  return token_list(value.inner->get_erc721_tokens_for_pool_name(pool_name));
}

void mint_erc721(WalletValue& value, PyObject* token) {
  auto copy = token_argument("token", token);
  // The token is converted first, so an object of the wrong type is refused even when there is no
  // engine wallet; a valid one is then dropped silently.
  if (value.inner) value.inner->mint_erc721(std::move(copy));
}

std::vector<std::int32_t> get_token_id_tick_range(const WalletValue& value, std::string_view token_id,
                                                  const Action& action_name) {
  return value_or_raise(initialised(value).get_token_id_tick_range(token_id, action_name));
}

// Returns nothing on success: a shortfall arrives as a raised wallet error, unlike
// has_enough_balance, which answers with a bool. A negative amount is passed to the engine as -1.
void has_enough_liquidity(const WalletValue& value, PyObject* token, PyObject* amount, const Action& action_name) {
  auto copy = token_argument("token", token);
  auto liquidity = py::convert_argument("amount", [&] { return liquidity_from_py(amount); });
  check(initialised(value).has_enough_liquidity(copy, liquidity, action_name));
}

std::string get_next_token_id(WalletValue& value, const std::string& token_id, const std::string& pool_name) {
  // Takes the wallet as mutable, unlike the lookups above, so it needs exclusive access to the
  // value.
  return value_or_raise(initialised(value).get_next_token_id(token_id, pool_name));
}

void replace_erc721_token(WalletValue& value, PyObject* erc721_token) {
  auto copy = token_argument("erc721_token", erc721_token);
  // Panics without an engine wallet, where mint_erc721 does nothing. The argument is converted
  // before this test, so a wrong type is reported first.
  if (!value.inner)
    kvq::panic("intenral wallet should always be available empty constructor is only used for setter build");
  value.inner->replace_erc721_token(std::move(copy));
}

}  // namespace kvq::python
