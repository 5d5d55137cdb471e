/*
 * Turns an engine wallet into Python bytes and back. Reading stops at the first failure, be it an
 * unsuitable state object or undecodable content, and returns that failure's text, leaving the
 * caller to raise it.
 */
#include "wallet/pickled_wallet.hpp"

#include "kvq/wallet/wallet_codec.hpp"
#include "values/pickled_state.hpp"

namespace kvq::python {

py::Ref pickled_wallet(const wallet::Wallet& wallet) {
  return state_bytes(wallet::to_msgpack(wallet, serial::RecordForm::FieldMap));
}

std::expected<wallet::Wallet, std::string> unpickled_wallet(PyObject* state) {
  auto content = state_content(state);
  if (!content) return std::unexpected(std::move(content.error()));
  auto decoded = wallet::wallet_from_msgpack(*content);
  if (!decoded) return std::unexpected(decoded.error().text());
  return *std::move(decoded);
}

}  // namespace kvq::python
