// A wallet's Uniswap v3 position tokens and the token ids derived from them.
#include <fmt/format.h>

#include <algorithm>

#include "kvq/base/try.hpp"
#include "kvq/wallet/wallet.hpp"

namespace kvq::wallet {

namespace {

// The first token with this id; later duplicates are never found.
template <class Tokens>
auto find_token(Tokens& tokens, std::string_view token_id) {
  return std::find_if(tokens.begin(), tokens.end(), [&](const LPTokenUniv3& t) { return t.token_id == token_id; });
}

}  // namespace

// Appends without looking for the id first. A second token with the same id stays hidden behind
// the first in `find_token`, yet still shows up in the pool-name listing.
void Wallet::mint_erc721(LPTokenUniv3 token) { erc721_tokens.push_back(std::move(token)); }

std::vector<LPTokenUniv3> Wallet::get_erc721_tokens_for_pool_name(std::string_view pool_name) const {
  std::vector<LPTokenUniv3> found;
  std::copy_if(erc721_tokens.begin(), erc721_tokens.end(), std::back_inserter(found),
               [&](const LPTokenUniv3& t) { return t.pool_name == pool_name; });
  return found;
}

std::expected<LPTokenUniv3, WalletError> Wallet::get_erc721_token(std::string_view token_id,
                                                                  const ActionName& action_name) const {
  auto it = find_token(erc721_tokens, token_id);
  if (it == erc721_tokens.end()) {
    return std::unexpected(WalletError{WalletError::MissingERC721{std::string(token_id), agent_name, action_name}});
  }
  // A copy: changes made to it reach the wallet only once it is handed to `replace_erc721_token`.
  return *it;
}

std::expected<std::vector<std::int32_t>, WalletError> Wallet::get_token_id_tick_range(
    std::string_view token_id, const ActionName& action_name) const {
  auto token = KVQ_TRY(get_erc721_token(token_id, action_name));
  return std::vector<std::int32_t>{token.tick_lower, token.tick_upper};
}

// Overwrites the first token with the same id, keeping its place; an unknown id changes nothing
// and is not reported.
void Wallet::replace_erc721_token(LPTokenUniv3 token) {
  auto it = find_token(erc721_tokens, token.token_id);
  if (it != erc721_tokens.end()) *it = std::move(token);
}

std::expected<void, WalletError> Wallet::has_enough_liquidity(const LPTokenUniv3& token, const BigInt& amount,
                                                              const ActionName& action_name) const {
  // A zero or negative amount passes whatever the liquidity, and so does an amount equal to it.
  if (amount <= 0 || amount <= token.liquidity) return {};
  return std::unexpected(WalletError{WalletError::InsufficientLiquidity{token.token_id, agent_name, action_name}});
}

std::expected<std::string, WalletError> Wallet::get_next_token_id(const std::string& token_id,
                                                                  const std::string& pool_name) {
  // Id and pool must match on the same token, so an id held under another pool counts as missing.
  const bool owned = std::any_of(erc721_tokens.begin(), erc721_tokens.end(), [&](const LPTokenUniv3& t) {
    return t.token_id == token_id && t.pool_name == pool_name;
  });
  if (!owned) {
    return std::unexpected(WalletError{WalletError::MissingERC721{token_id, agent_name, std::nullopt}});
  }
  auto& derived =
      mapping_token_ids.get_or_insert_with({token_id, pool_name}, [] { return std::vector<std::string>(); });
  // The suffix is the number of ids already derived for this (id, pool) pair plus one: with two
  // recorded for "7", the next is "7_#3". Removing entries from the list would make numbers
  // repeat. The id is only recorded here; no token is minted for it.
  derived.push_back(fmt::format("{}_#{}", token_id, derived.size() + 1));
  return derived.back();
}

}  // namespace kvq::wallet
