#pragma once
// An agent's wallet: token holdings in smallest units, the tokens' metadata, Uniswap v3
// position tokens, derived token ids and the Python layer's per-key store.
//
// Holdings are optional decimals: an absent (NaN) amount marks a holding whose value is
// unknown (read from a document as NaN, or a too large amount at creation); such a
// holding never passes a balance check, and transfers refuse to produce one. A token
// without an entry is held in amount 0. The writes protocols make while a transaction
// runs (`collect_to_wallet`, `set_value`, and a `HoldingEntry` committed by the pool's
// settlement) go through a revertible view; the other operations change the wallet in
// place.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kvq/core/identifier.hpp"
#include "kvq/core/token_symbol.hpp"
#include "kvq/decimal/decimal.hpp"
#include "kvq/revertible/insertion_map.hpp"
#include "kvq/revertible/views.hpp"
#include "kvq/serial/record_desc.hpp"
#include "kvq/wallet/lp_token_univ3.hpp"
#include "kvq/wallet/token_metadata.hpp"
#include "kvq/wallet/valuation_memo.hpp"
#include "kvq/wallet/wallet_error.hpp"

namespace kvq::wallet {

using core::Identifier;
using core::TokenSymbol;
using decimal::Decimal;
using ActionName = std::optional<std::string>;

// (token_id, pool_name) of a position token.
using TokenIdKey = std::pair<std::string, std::string>;
struct TokenIdKeyHash {
  std::size_t operator()(const TokenIdKey& key) const noexcept;
};

using Holdings = revertible::InsertionMap<TokenSymbol, Decimal>;
using TokensMetadata = revertible::InsertionMap<TokenSymbol, TokenMetadata>;
using MappingTokenIds = revertible::InsertionMap<TokenIdKey, std::vector<std::string>, TokenIdKeyHash>;
using UserMetadataStore = revertible::InsertionMap<std::string, std::vector<std::uint8_t>>;

// The spot price of a token in the valuation's numeraire at the current time, or
// nothing when the oracle cannot give one. It is a decimal so that a caller valuing
// many wallets at one time converts each token's spot once, not once per holding.
// `place`: the holding's position in the wallet's order, for a caller that knows the
// wallet's tokens in advance and keeps their prices by it.
class SpotPriceLookup {
 public:
  virtual ~SpotPriceLookup() = default;
  virtual std::optional<Decimal> spot_price(const TokenSymbol& token, std::size_t place) const = 0;
};

struct Wallet {
  Holdings holdings;
  TokensMetadata tokens_metadata;
  std::vector<LPTokenUniv3> erc721_tokens;
  Identifier agent_name;
  MappingTokenIds mapping_token_ids;
  UserMetadataStore user_metadata_store;

  // Builds a wallet from amounts in token units: holdings without metadata are dropped,
  // the others converted to raw units (absent when the power of ten or the product
  // does not fit).
  static Wallet create(const Holdings& amounts, TokensMetadata tokens_metadata, std::vector<LPTokenUniv3> erc721_tokens,
                       Identifier agent_name);
  // The first of `amounts` (given to `create`) whose smallest units did not fit, so that
  // `create` left its holding absent; callers refuse such a wallet. None when all fit.
  const TokenSymbol* overflowed_holding(const Holdings& amounts) const;

  // Balances.
  Decimal get_balance_of(const TokenSymbol& token) const;
  double balance_of_float(const TokenSymbol& token) const;
  double float_representation(const Decimal& amount, const TokenSymbol& token) const;
  std::vector<TokenSymbol> get_list_tokens() const;
  std::optional<Decimal> drop_token(const TokenSymbol& token);
  // An absent balance or amount is never enough; an absent one fails `transfer_from`.
  bool has_enough_balance(const Decimal& amount, const TokenSymbol& token, const ActionName& action_name) const;
  std::expected<void, WalletError> transfer_from(const TokenSymbol& token, const Decimal& amount,
                                                 const ActionName& action_name);
  // A result that does not fit the decimal range, or an absent amount, fails with
  // `Conversion` and changes nothing.
  std::expected<void, WalletError> transfer_to(const TokenSymbol& token, const Decimal& amount,
                                               const ActionName& action_name);

  // `start` plus every holding valued at its spot price; fails for a priced token
  // without metadata. `memo`: what a caller valuing the wallet again and again keeps.
  std::expected<Decimal, std::string> holdings_value(const Decimal& start, const SpotPriceLookup& spot,
                                                     ValuationMemo* memo = nullptr) const;

  // Position tokens.
  void mint_erc721(LPTokenUniv3 token);
  const std::vector<LPTokenUniv3>& get_erc721_tokens() const { return erc721_tokens; }
  std::vector<LPTokenUniv3> get_erc721_tokens_for_pool_name(std::string_view pool_name) const;
  std::expected<LPTokenUniv3, WalletError> get_erc721_token(std::string_view token_id,
                                                            const ActionName& action_name) const;
  std::expected<std::vector<std::int32_t>, WalletError> get_token_id_tick_range(std::string_view token_id,
                                                                                const ActionName& action_name) const;
  void replace_erc721_token(LPTokenUniv3 token);
  std::expected<void, WalletError> has_enough_liquidity(const LPTokenUniv3& token, const BigInt& amount,
                                                        const ActionName& action_name) const;
  std::expected<std::string, WalletError> get_next_token_id(const std::string& token_id, const std::string& pool_name);

  // No place known for a token's metadata.
  static constexpr std::size_t kAnyPlace = static_cast<std::size_t>(-1);
  // The metadata of `token`, none without. `place`: where in `tokens_metadata`'s order a
  // caller expects it (a holding's place, in a wallet whose metadata follows the order
  // of its holdings), looked at first.
  const TokenMetadata* metadata_of(const TokenSymbol& token, std::size_t place = kAnyPlace) const;
  // The amount in token units; 0.0 without metadata, NaN when absent. `place`: as for
  // `metadata_of`, and the holding's place in `memo`, which a caller reading the amount
  // again and again keeps.
  double to_units(const Decimal& amount, const TokenSymbol& token, std::size_t place = kAnyPlace,
                  ValuationMemo* memo = nullptr) const;

  friend bool operator==(const Wallet&, const Wallet&) = default;
};

}  // namespace kvq::wallet

namespace kvq::wallet {
// Holdings in documents: each amount tagged as smallest units (wallet_codec.cpp).
struct HoldingsCodec;
}  // namespace kvq::wallet

template <>
struct kvq::serial::Description<kvq::wallet::Wallet> {
  using T = kvq::wallet::Wallet;
  static constexpr auto value =
      record<T>("Wallet", field("holdings", &T::holdings).with<kvq::wallet::HoldingsCodec>(),
                field("tokens_metadata", &T::tokens_metadata), field("erc721_tokens", &T::erc721_tokens),
                field("agent_name", &T::agent_name), field("mapping_token_ids", &T::mapping_token_ids),
                field("user_metadata_store", &T::user_metadata_store));
};

template <>
struct kvq::revertible::RecordFields<kvq::wallet::Wallet>
    : kvq::serial::MembersOf<kvq::revertible::Fields, kvq::wallet::Wallet>::type {};

namespace kvq::wallet {

// A wallet reached through the address book while a transaction runs.
using WalletView = revertible::view_t<Wallet>;

// Credits an amount (creating the entry when the token has none), recording every change
// so that a failed transaction leaves no trace.
void collect_to_wallet(const WalletView& wallet, const TokenSymbol& token, const Decimal& amount,
                       const ActionName& action_name);
// Sets a holding, recording its previous state (no entry, absent, or the old value).
void set_value(const WalletView& wallet, const TokenSymbol& token, const Decimal& value);

}  // namespace kvq::wallet
