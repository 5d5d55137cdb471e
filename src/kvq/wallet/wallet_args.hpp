#pragma once
// Building a wallet from plain texts, as the Python `Wallet` constructor receives them.
#include <cstdint>
#include <expected>
#include <string>
#include <variant>
#include <vector>

#include "kvq/decimal/decimal.hpp"
#include "kvq/revertible/insertion_map.hpp"
#include "kvq/wallet/wallet.hpp"

namespace kvq::wallet {

struct TokenMetadataArgs {
  std::string name;
  std::string symbol;
  std::uint8_t decimals = 0;
};

// A text that is not a valid token symbol or agent name (carrying the text), or an
// amount whose smallest units do not fit a decimal.
struct WalletArgsError {
  struct TokenSymbolConversion {
    std::string token;
  };
  struct IdentifierConversion {
    std::string ident;
  };
  struct DecimalConversion {
    std::string stringified_value;
    std::string message;
  };
  std::variant<TokenSymbolConversion, IdentifierConversion, DecimalConversion> error;

  // "TokenSymbol conversion error: {}" / "Identifier conversion error: {}" /
  // "failed to convert decimal value: `{} to decimal` due to `{}`"
  std::string to_string() const;
};

// Converts, in order, each metadata key and the symbol inside it, then each holdings key,
// then the agent name; the first invalid text ends the call. Amounts are in whole tokens
// and become raw units as in `Wallet::create`; one whose raw units leave the decimal
// range fails instead of being held absent.
std::expected<Wallet, WalletArgsError> wallet_from_texts(
    const revertible::InsertionMap<std::string, decimal::Decimal>& holdings,
    const revertible::InsertionMap<std::string, TokenMetadataArgs>& tokens_metadata,
    std::vector<LPTokenUniv3> erc721_tokens, const std::string& agent_name);

}  // namespace kvq::wallet
