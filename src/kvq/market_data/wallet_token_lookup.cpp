/*
 * Answers a wallet's token lookup by running the cached market-data call to its end on the
 * simulator runtime, turning its errors into text.
 */
#include "kvq/market_data/wallet_token_lookup.hpp"

#include <utility>

#include "kvq/market_data/engine_access/cached_call.hpp"

namespace kvq::market_data {

std::expected<cached::TokenInfoResult, sim::SimulatorError> cached_token_info(std::string_view symbol,
                                                                              const DataSourceProvider& source) {
  auto data_source = source();
  if (!data_source) return std::unexpected(generic_error(data_source.error()));
  return data_source->token_info_task(std::string(symbol));
}

std::expected<void, std::string> MarketTokenInfoLookup::runtime() {
  // Only a success is kept here; after a failure the next call asks simulator_runtime again.
  if (runtime_) return {};
  auto runtime = simulator_runtime();
  if (!runtime) return std::unexpected(runtime.error().to_string());
  runtime_ = std::move(*runtime);
  return {};
}

std::expected<std::optional<wallet::TokenInfoRow>, std::string> MarketTokenInfoLookup::token_info(
    std::string_view symbol) {
  if (auto ready = runtime(); !ready) return std::unexpected(std::move(ready.error()));
  // Capturing by reference works because block_on waits for the result while `symbol` and
  // `source_` are still alive.
  auto found = runtime_->block_on([&] { return cached_token_info(symbol, source_); });
  if (!found) return std::unexpected(found.error().to_string());
  // The call succeeded but matched no token, which is an absent row and not an error.
  if (!*found) return std::nullopt;
  return wallet::TokenInfoRow{std::move((*found)->symbol), (*found)->decimals};
}

}  // namespace kvq::market_data
