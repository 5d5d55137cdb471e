#pragma once
// The prefetch cache's fetcher of a historical spot source: the exchange-rate rows
// of one pool, one block window at a time. Where the rows come from is an
// `ExchangeRateSource`; the process's market data (`TessarulExchangeRates`) is the
// one a saved source is read back with.
#include <cstdint>
#include <expected>
#include <memory>
#include <vector>

#include "kvq/core/eth_address.hpp"
#include "kvq/market_data/engine_access/tessarul_data_source.hpp"
#include "kvq/serial/codec.hpp"
#include "kvq/sim/simulator_error.hpp"
#include "kvq/spot/exchange_rates.hpp"

namespace kvq::spot {

class ExchangeRateSource {
 public:
  virtual ~ExchangeRateSource() = default;
  // The pool's rows of the blocks `first` to `last`, both included.
  virtual std::expected<ExchangeRates, sim::SimulatorError> pool_exchange_rates(const core::EthAddr& pool,
                                                                                std::uint64_t first,
                                                                                std::uint64_t last) const = 0;
};

// The cached "uniswap_v3_pool_exchange_rate" call over the data library; a pool the
// data does not know is the error "no pool for Asset { address: 0x… }", a pool
// without rows in the window an empty list.
class TessarulExchangeRates final : public ExchangeRateSource {
 public:
  explicit TessarulExchangeRates(market_data::TessarulDataSource source) : source_(std::move(source)) {}
  std::expected<ExchangeRates, sim::SimulatorError> pool_exchange_rates(const core::EthAddr& pool, std::uint64_t first,
                                                                        std::uint64_t last) const override;

 private:
  market_data::TessarulDataSource source_;
};

struct HistoricalFetcher {
  using Item = market_data::UniswapV3PoolExchangeRateRowData;

  std::shared_ptr<const ExchangeRateSource> data_source;  // never null
  core::EthAddr pool_address;

  // The rows of the blocks [start, end).
  std::expected<std::vector<Item>, sim::SimulatorError> fetch(std::uint64_t start, std::uint64_t end) const {
    return data_source->pool_exchange_rates(pool_address, start, end - 1);
  }
};

}  // namespace kvq::spot

// {"data_source": "TessarulDataSource", "pool_address": "0x…"}: any text reads as
// the process's market data (its load failure fails the reading).
template <>
struct kvq::serial::Codec<kvq::spot::HistoricalFetcher> : kvq::serial::DeclaredRecord<kvq::spot::HistoricalFetcher> {};
