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
#include "kvq/market_data/basics/query_arguments.hpp"
#include "kvq/market_data/engine_access/tessarul_data_source.hpp"
#include "kvq/serial/codec.hpp"
#include "kvq/sim/simulator_error.hpp"
#include "kvq/spot/exchange_rates.hpp"

namespace kvq::spot {

class ExchangeRateSource {
 public:
  using Bound = market_data::BlockNumberOrTimestamp;
  virtual ~ExchangeRateSource() = default;
  // The pool's rows from `first` to `last`, both included: blocks by number, or
  // the blocks dated within two instants.
  virtual std::expected<ExchangeRates, sim::SimulatorError> pool_exchange_rates(const core::EthAddr& pool,
                                                                                const Bound& first,
                                                                                const Bound& last) const = 0;
};

// The cached "uniswap_v3_pool_exchange_rate" call over the data library; a pool the
// data does not know is the error "no pool for Asset { address: 0x… }", a pool
// without rows in the window an empty list.
class TessarulExchangeRates final : public ExchangeRateSource {
 public:
  explicit TessarulExchangeRates(market_data::TessarulDataSource source) : source_(std::move(source)) {}
  std::expected<ExchangeRates, sim::SimulatorError> pool_exchange_rates(const core::EthAddr& pool, const Bound& first,
                                                                        const Bound& last) const override;

 private:
  market_data::TessarulDataSource source_;
};

struct HistoricalFetcher {
  using Item = market_data::UniswapV3PoolExchangeRateRowData;

  std::shared_ptr<const ExchangeRateSource> data_source;  // never null
  core::EthAddr pool_address;
  // The windows are of simulated blocks, whose numbers are not the chain's: each is
  // fetched as the time its blocks cover.
  bool by_time = false;

  // The rows of the blocks [start, end); by time, the rows dated from block
  // `start`'s instant to the last second before block `end`'s (chain blocks are
  // dated to the second), so that consecutive windows meet without a gap.
  std::expected<std::vector<Item>, sim::SimulatorError> fetch(std::uint64_t start, std::uint64_t end) const;
};

}  // namespace kvq::spot

// {"data_source": "TessarulDataSource", "pool_address": "0x…", "by_time": false}:
// any text reads as the process's market data (its load failure fails the
// reading); a missing "by_time" (older saved texts) reads as false.
template <>
struct kvq::serial::Codec<kvq::spot::HistoricalFetcher> : kvq::serial::DeclaredRecord<kvq::spot::HistoricalFetcher> {};
