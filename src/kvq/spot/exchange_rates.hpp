#pragma once
// The exchange-rate series a historical source has collected: rows ascending by
// block number, one per block, each written [block, RFC 3339 time, rate].
#include <expected>
#include <vector>

#include "kvq/market_data/queries/uniswap_v3_exchange_rate/exchange_rate_row.hpp"
#include "kvq/serial/codec.hpp"

namespace kvq::spot {

using ExchangeRates = std::vector<market_data::UniswapV3PoolExchangeRateRowData>;

// A member codec (`field(...).with<ExchangeRatesCodec>()`): a negative block reads
// as 0; a rate that is not a number is written as null and read back as NaN; a
// point of another length fails with "... expected a tuple of size 3".
struct ExchangeRatesCodec {
  static std::expected<ExchangeRates, serial::Error> read(serial::Reader& r);
  static serial::Value write(const ExchangeRates& rates, const serial::WriteContext& w);
};

}  // namespace kvq::spot
