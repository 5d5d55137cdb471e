/*
 * Defines the row that both sources of the exchange-rate query produce, a time, a block number and
 * a rate, and derives its codec from the record declared for it.
 */
#pragma once
// One point of a pool's exchange-rate series.
#include <cstdint>

#include "kvq/market_data/rows/row_values.hpp"
#include "kvq/serial/codec.hpp"

namespace kvq::market_data {

struct UniswapV3PoolExchangeRateRowData {
  sim::UtcTime timestamp;
  std::uint64_t block_number = 0;
  double exchange_rate = 0;
  friend bool operator==(const UniswapV3PoolExchangeRateRowData&, const UniswapV3PoolExchangeRateRowData&) = default;
};

}  // namespace kvq::market_data

template <>
struct kvq::serial::Codec<kvq::market_data::UniswapV3PoolExchangeRateRowData>
    : kvq::serial::DeclaredRecord<kvq::market_data::UniswapV3PoolExchangeRateRowData> {};
