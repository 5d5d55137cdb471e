#pragma once
// Wallets' token lookups answered from market data: `MarketTokenInfoLookup` hands the
// cached `token_info` call of its `BuildLookups` to wallet construction, which waits
// for it with the simulator runtime's blocking wait (so never from one of its
// workers). Wallets built from one set of lookups ask for each token once.
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kvq/market_data/engine_access/build_lookups.hpp"
#include "kvq/wallet/token_metadata_fetch.hpp"

namespace kvq::market_data {

class MarketTokenInfoLookup final : public wallet::TokenInfoLookup {
 public:
  explicit MarketTokenInfoLookup(std::shared_ptr<BuildLookups> lookups) : lookups_(std::move(lookups)) {}
  explicit MarketTokenInfoLookup(DataSourceProvider source = &TessarulDataSource::from_process)
      : MarketTokenInfoLookup(std::make_shared<BuildLookups>(std::move(source))) {}

  // The process's simulator runtime, created on first use; its stored failure after.
  std::expected<void, std::string> runtime() override;
  // The lookup's error as its text ("Generic error: …").
  std::expected<std::optional<wallet::TokenInfoRow>, std::string> token_info(std::string_view symbol) override;

 private:
  std::shared_ptr<BuildLookups> lookups_;  // never null
};

}  // namespace kvq::market_data
