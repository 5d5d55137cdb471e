#include "kvq/market_data/queries/uniswap_v3_pool_calls/pool_calls_twin.hpp"

#include "kvq/serial/record.hpp"

template <>
struct kvq::serial::Description<kvq::market_data::GQlUniswapV3PoolCallsTimeseries> {
  using R = kvq::market_data::GQlUniswapV3PoolCallsTimeseries;
  static constexpr auto value =
      record<R>("GQlUniswapV3PoolCallsTimeseries", field("timestamp", &R::timestamp),
                field("blockNumber", &R::block_number), field("traceIndex", &R::trace_index),
                field("callName", &R::call_name), field("from", &R::from), field("data", &R::data));
};

KVQ_SERIAL_RECORD_READ_WRITE(kvq::market_data::GQlUniswapV3PoolCallsTimeseries)
