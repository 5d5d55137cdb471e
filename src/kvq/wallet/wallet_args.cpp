/*
 * Builds a Wallet from plain texts and amounts, or says why it cannot. The texts become typed
 * symbols and an agent name first, Wallet::create then builds the wallet from them, and only the
 * finished wallet is asked whether an amount overflowed. Each failure returns at once as one
 * alternative of the error variant, which to_string turns into a sentence.
 */
#include "kvq/wallet/wallet_args.hpp"

#include <fmt/format.h>

#include "kvq/base/try.hpp"

namespace kvq::wallet {

namespace {

std::expected<TokenSymbol, WalletArgsError> symbol_of(const std::string& text) {
  auto symbol = TokenSymbol::create(text);
  if (!symbol) return std::unexpected(WalletArgsError{WalletArgsError::TokenSymbolConversion{text}});
  return std::move(*symbol);
}

}  // namespace

std::string WalletArgsError::to_string() const {
  if (const auto* e = std::get_if<TokenSymbolConversion>(&error))
    return fmt::format("TokenSymbol conversion error: {}", e->token);
  if (const auto* e = std::get_if<IdentifierConversion>(&error))
    return fmt::format("Identifier conversion error: {}", e->ident);
  // The last alternative is taken without a test: a fourth one added to the variant would make
  // std::get throw here.
  const auto& e = std::get<DecimalConversion>(error);
  return fmt::format("failed to convert decimal value: `{} to decimal` due to `{}`", e.stringified_value, e.message);
}

std::expected<Wallet, WalletArgsError> wallet_from_texts(
    const revertible::InsertionMap<std::string, decimal::Decimal>& holdings,
    const revertible::InsertionMap<std::string, TokenMetadataArgs>& tokens_metadata,
    std::vector<LPTokenUniv3> erc721_tokens, const std::string& agent_name) {
  TokensMetadata metadata;
  for (const auto& [key, args] : tokens_metadata) {
    auto token = KVQ_TRY(symbol_of(key));
    auto symbol = KVQ_TRY(symbol_of(args.symbol));
    metadata.insert_or_assign(std::move(token),
                              TokenMetadata{core::ArcStr(args.name), std::move(symbol), args.decimals});
  }
  Holdings amounts;
  for (const auto& [key, amount] : holdings) {
    amounts.insert_or_assign(KVQ_TRY(symbol_of(key)), amount);
  }
  auto agent = Identifier::create(agent_name);
  if (!agent) return std::unexpected(WalletArgsError{WalletArgsError::IdentifierConversion{agent_name}});
  // The amounts are not moved, because the overflow check below reads them again.
  Wallet wallet = Wallet::create(amounts, std::move(metadata), std::move(erc721_tokens), std::move(*agent));
  if (const TokenSymbol* token = wallet.overflowed_holding(amounts)) {
    // Shows the amount as it was passed in, in whole tokens, not the raw units that overflowed.
    return std::unexpected(WalletArgsError{WalletArgsError::DecimalConversion{
        amounts.find(*token)->to_string(), fmt::format("{} in smallest units exceeds the decimal range", *token)}});
  }
  return wallet;
}

}  // namespace kvq::wallet
