/*
 * Declares the serialised form of one exchange-rate point: snake_case keys in member order, with
 * the timestamp going through its own codec and the other two members using their types' default
 * ones.
 */
#include "kvq/market_data/queries/uniswap_v3_exchange_rate/exchange_rate_row.hpp"

#include "kvq/serial/record.hpp"

template <>
struct kvq::serial::Description<kvq::market_data::UniswapV3PoolExchangeRateRowData> {
  using R = kvq::market_data::UniswapV3PoolExchangeRateRowData;
  static constexpr auto value = record<R>(
      "UniswapV3PoolExchangeRateRowData", field("timestamp", &R::timestamp).with<kvq::market_data::TimestampCodec>(),
      field("block_number", &R::block_number), field("exchange_rate", &R::exchange_rate));
};

KVQ_SERIAL_RECORD_READ_WRITE(kvq::market_data::UniswapV3PoolExchangeRateRowData)
