#pragma once
// The column-wise GraphQL answer of the exchange-rate query under its root field
// `uniswapV3PoolExchangeRate`: element i of every column belongs to row i.
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "kvq/base/error_chain.hpp"
#include "kvq/market_data/queries/uniswap_v3_exchange_rate/exchange_rate_row.hpp"
#include "kvq/market_data/rows/graphql_time.hpp"
#include "kvq/market_data/transport/graphql_envelope.hpp"
#include "kvq/serial/codec.hpp"

namespace kvq::market_data {

struct GQlUniswapV3PoolExchangeRateTimeseries {
  std::vector<GraphQlTime> timestamp;
  std::vector<std::int64_t> block_number;            // `blockNumber`
  std::vector<std::optional<double>> exchange_rate;  // `exchangeRate`; null is absent
  friend bool operator==(const GQlUniswapV3PoolExchangeRateTimeseries&,
                         const GQlUniswapV3PoolExchangeRateTimeseries&) = default;
};

using UniswapV3PoolExchangeRateData = GraphQlData<"uniswapV3PoolExchangeRate", GQlUniswapV3PoolExchangeRateTimeseries>;

// Rows in the answer's order. Columns of unequal length and negative block numbers
// are refused; an absent rate is the quiet NaN 0x7FF8000000000000.
std::expected<std::vector<UniswapV3PoolExchangeRateRowData>, ErrorChain> exchange_rate_rows(
    GQlUniswapV3PoolExchangeRateTimeseries columns);

}  // namespace kvq::market_data

template <>
struct kvq::serial::Codec<kvq::market_data::GQlUniswapV3PoolExchangeRateTimeseries>
    : kvq::serial::DeclaredRecord<kvq::market_data::GQlUniswapV3PoolExchangeRateTimeseries> {};
