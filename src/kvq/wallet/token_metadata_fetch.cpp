/*
 * Builds the metadata wallets need, one token at a time or for a whole set of holdings. Each token
 * is first looked up in market data; without a usable row, the built-in decimals stand in, and a
 * symbol missing there too is an error. An unavailable runtime or a row with an invalid symbol
 * fails at once, without trying the built-in table.
 */
#include "kvq/wallet/token_metadata_fetch.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "kvq/base/try.hpp"
#include "kvq/log/log.hpp"

namespace kvq::wallet {

namespace {

// Tokens a wallet can hold without market data.
constexpr std::array<std::pair<std::string_view, std::uint8_t>, 6> kDefaultDecimals = {{
    {"USDC", 6},
    {"USDT", 6},
    {"WBTC", 8},
    {"WETH", 18},
    {"ETH", 18},
    {"DAI", 18},
}};

// Matches the exact text, case included: "USDC" gives 6, "usdc" gives nothing.
std::optional<std::uint8_t> default_decimals(std::string_view symbol) {
  for (const auto& [known, decimals] : kDefaultDecimals)
    if (known == symbol) return decimals;
  return std::nullopt;
}

core::ArcStr coin_name(std::string_view symbol) { return core::ArcStr(fmt::format("{} coin", symbol)); }

}  // namespace

std::string TokenMetadataError::to_string() const {
  struct Text {
    std::string operator()(const RuntimeUnavailable&) const { return "Failed to get StateRuntime instance"; }
    std::string operator()(const InvalidSymbol& e) const { return e.report.to_string(); }
    std::string operator()(const UnknownSymbol& e) const { return fmt::format("Unknown token symbol {}", e.symbol); }
  };
  return std::visit(Text{}, error);
}

// Only an unavailable runtime carries a separate cause to append; for the other errors this equals
// `to_string`.
std::string TokenMetadataError::chain_text() const {
  if (const auto* e = std::get_if<RuntimeUnavailable>(&error)) return to_string() + ": " + e->cause;
  return to_string();
}

std::expected<TokenMetadata, TokenMetadataError> fetch_token_metadata(const TokenSymbol& symbol,
                                                                      TokenInfoLookup& lookup) {
  // Checked before the query, whose own errors are discarded below: otherwise a failed runtime
  // could pass for a missing row.
  if (auto runtime = lookup.runtime(); !runtime) {
    return std::unexpected(TokenMetadataError{TokenMetadataError::RuntimeUnavailable{std::move(runtime.error())}});
  }
  // Folds a failed query into "no row", so both go on to the default decimals.
  const auto row = lookup.token_info(symbol.as_str()).value_or(std::nullopt);
  if (row) {
    // The row's own name is not used: tokens are always named after their symbol.
    const std::string text = row->symbol.value_or(std::string(symbol.as_str()));
    // The row's text is validated like any other symbol, and the result may differ from the symbol
    // asked for.
    auto fetched = TokenSymbol::create(text);
    if (!fetched)
      return std::unexpected(TokenMetadataError{TokenMetadataError::InvalidSymbol{std::move(fetched.error())}});
    return TokenMetadata{coin_name(text), std::move(*fetched), row->decimals};
  }
  KVQ_DEBUG("simulator::wallet", "Failed to fetch token info for {}, using default values", symbol);
  const auto decimals = default_decimals(symbol.as_str());
  if (!decimals) {
    return std::unexpected(TokenMetadataError{TokenMetadataError::UnknownSymbol{std::string(symbol.as_str())}});
  }
  return TokenMetadata{coin_name(symbol.as_str()), symbol, *decimals};
}

std::expected<TokensMetadata, TokenMetadataError> fetch_tokens_metadata(const Holdings& holdings,
                                                                        TokenInfoLookup& lookup) {
  TokensMetadata metadata;
  for (const auto& [token, amount] : holdings) {
    // Filed under the holding's own token, even if the row named another symbol, so look-ups by
    // holding find it. An error returns from here and discards what was gathered.
    metadata.insert_or_assign(token, KVQ_TRY(fetch_token_metadata(token, lookup)));
  }
  return metadata;
}

}  // namespace kvq::wallet
