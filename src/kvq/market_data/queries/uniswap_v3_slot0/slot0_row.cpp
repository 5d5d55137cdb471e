/*
 * Declares the serialized form of the slot0 record, with snake_case keys that differ from the
 * camelCase ones of its GraphQL twin.
 */
#include "kvq/market_data/queries/uniswap_v3_slot0/slot0_row.hpp"

#include "kvq/serial/record.hpp"

template <>
struct kvq::serial::Description<kvq::market_data::UniswapV3PoolSlot0Data> {
  using R = kvq::market_data::UniswapV3PoolSlot0Data;
  // Timestamp and block number name their codecs; tick and price use the default for their types.
  static constexpr auto value =
      record<R>("UniswapV3PoolSlot0Data", field("timestamp", &R::timestamp).with<kvq::market_data::TimestampCodec>(),
                field("block_number", &R::block_number).with<kvq::market_data::SaturatingBlockCodec>(),
                field("tick", &R::tick), field("sqrt_price_ratio_x96", &R::sqrt_price_ratio_x96));
};

KVQ_SERIAL_RECORD_READ_WRITE(kvq::market_data::UniswapV3PoolSlot0Data)
