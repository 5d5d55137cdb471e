/*
 * Gives the JSON keys of the GraphQL slot0 answer, which must match the fields selected in
 * `kSlot0GraphQl`.
 */
#include "kvq/market_data/queries/uniswap_v3_slot0/slot0_twin.hpp"

#include "kvq/serial/record.hpp"

template <>
struct kvq::serial::Description<kvq::market_data::GQlUniswapV3PoolSlot0Data> {
  using R = kvq::market_data::GQlUniswapV3PoolSlot0Data;
  // No field is marked optional here; a pool without data is expressed by a null in place of the
  // whole object.
  static constexpr auto value =
      record<R>("GQlUniswapV3PoolSlot0Data", field("timestamp", &R::timestamp), field("blockNumber", &R::block_number),
                field("tick", &R::tick), field("sqrtPriceRatioX96", &R::sqrt_price_ratio_x96));
};

KVQ_SERIAL_RECORD_READ_WRITE(kvq::market_data::GQlUniswapV3PoolSlot0Data)
