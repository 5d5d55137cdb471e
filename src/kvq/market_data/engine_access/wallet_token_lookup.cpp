/*
 * Answers wallet token lookups through the shared simulator runtime, flattening errors to plain
 * text. `runtime()` only reports whether that runtime exists; `token_info` obtains it again
 * itself.
 */
#include "kvq/market_data/engine_access/wallet_token_lookup.hpp"

#include <utility>

#include "kvq/market_data/engine_access/simulator_runtime.hpp"

namespace kvq::market_data {

std::expected<void, std::string> MarketTokenInfoLookup::runtime() {
  if (auto runtime = simulator_runtime(); !runtime) return std::unexpected(runtime.error().to_string());
  return {};
}

std::expected<std::optional<wallet::TokenInfoRow>, std::string> MarketTokenInfoLookup::token_info(
    std::string_view symbol) {
  auto runtime = simulator_runtime();
  if (!runtime) return std::unexpected(runtime.error().to_string());
  auto found = lookups_->token_info(*runtime, symbol);
  if (!found) return std::unexpected(found.error().to_string());
  const cached::TokenInfoResult& token = *found;
  // An unknown token is a successful, empty answer, distinct from a failed lookup.
  if (!token) return std::nullopt;
  return wallet::TokenInfoRow{token->symbol, token->decimals};
}

}  // namespace kvq::market_data
