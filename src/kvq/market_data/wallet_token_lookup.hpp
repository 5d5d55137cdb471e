#pragma once
// Wallets' token lookups answered from market data. `cached_token_info` runs the
// cached `token_info` call for a symbol under the data-library configuration;
// `MarketTokenInfoLookup` hands it to wallet construction, which waits for it with
// the simulator runtime's blocking wait (so never from one of its workers).
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "kvq/base/error_chain.hpp"
#include "kvq/market_data/cache/cached_queries.hpp"
#include "kvq/market_data/engine_access/tessarul_data_source.hpp"
#include "kvq/sim/simulator_error.hpp"
#include "kvq/wallet/token_metadata_fetch.hpp"

namespace kvq::market_data {

// Where the configuration comes from: the process-wide one unless a caller says.
using DataSourceProvider = std::function<std::expected<TessarulDataSource, ErrorChain>()>;

// An unavailable configuration fails as `Generic` with its stored message before
// any call is described or logged; no matching token is an absent record.
std::expected<cached::TokenInfoResult, sim::SimulatorError> cached_token_info(
    std::string_view symbol, const DataSourceProvider& source = &TessarulDataSource::from_process);

class MarketTokenInfoLookup final : public wallet::TokenInfoLookup {
 public:
  explicit MarketTokenInfoLookup(DataSourceProvider source = &TessarulDataSource::from_process)
      : source_(std::move(source)) {}

  // The process's simulator runtime, created on first use; its stored failure after.
  std::expected<void, std::string> runtime() override;
  // The lookup's error as its text ("Generic error: …").
  std::expected<std::optional<wallet::TokenInfoRow>, std::string> token_info(std::string_view symbol) override;

 private:
  DataSourceProvider source_;
};

}  // namespace kvq::market_data
