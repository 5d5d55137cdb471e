#pragma once
// Token metadata for building wallets: from the market-data `token_info` query when it
// has a row, otherwise from a small built-in table.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kvq/core/validation.hpp"
#include "kvq/wallet/wallet.hpp"

namespace kvq::wallet {

// The fields of a `token_info` row that wallets use.
struct TokenInfoRow {
  std::optional<std::string> symbol;  // absent: the requested symbol stands
  std::uint8_t decimals = 0;
};

// The engine's market-data access, as the wallet needs it.
class TokenInfoLookup {
 public:
  virtual ~TokenInfoLookup() = default;
  // The engine's runtime, or the text of its failed one-time creation.
  virtual std::expected<void, std::string> runtime() = 0;
  // The cached `token_info` query for a symbol's text: a row, no row, or the query's
  // error text (which the wallet discards).
  virtual std::expected<std::optional<TokenInfoRow>, std::string> token_info(std::string_view symbol) = 0;
};

struct TokenMetadataError {
  struct RuntimeUnavailable {
    std::string cause;
  };
  struct InvalidSymbol {
    core::ValidationReport report;
  };
  struct UnknownSymbol {
    std::string symbol;
  };
  std::variant<RuntimeUnavailable, InvalidSymbol, UnknownSymbol> error;

  // "Failed to get StateRuntime instance", the validation text, or "Unknown token symbol {}".
  std::string to_string() const;
  // Every message of the chain, outermost first, joined by ": ".
  std::string chain_text() const;
};

std::expected<TokenMetadata, TokenMetadataError> fetch_token_metadata(const TokenSymbol& symbol,
                                                                      TokenInfoLookup& lookup);

// Metadata for every token of `holdings`, in its order; the first error ends the call.
std::expected<TokensMetadata, TokenMetadataError> fetch_tokens_metadata(const Holdings& holdings,
                                                                        TokenInfoLookup& lookup);

}  // namespace kvq::wallet
