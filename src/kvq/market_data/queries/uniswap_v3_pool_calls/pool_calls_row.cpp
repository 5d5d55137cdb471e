/*
 * Declares how a pool-call row is serialised, pairing each member with its key, and instantiates
 * the read and write code from that description.
 */
#include "kvq/market_data/queries/uniswap_v3_pool_calls/pool_calls_row.hpp"

#include "kvq/serial/record.hpp"

template <>
struct kvq::serial::Description<kvq::market_data::UniswapV3PoolCallsRowData> {
  using R = kvq::market_data::UniswapV3PoolCallsRowData;
  // Members with a codec named here use it instead of the default for their type.
  static constexpr auto value =
      record<R>("UniswapV3PoolCallsRowData", field("timestamp", &R::timestamp).with<kvq::market_data::TimestampCodec>(),
                field("block_number", &R::block_number), field("trace_index", &R::trace_index),
                field("call_name", &R::call_name), field("from", &R::from).with<kvq::market_data::RowAddressCodec>(),
                field("data", &R::data).with<kvq::market_data::CallDataCodec>());
};

KVQ_SERIAL_RECORD_READ_WRITE(kvq::market_data::UniswapV3PoolCallsRowData)
