/*
 * Gives the JSON keys under which the GraphQL pool-information answer is read and written.
 */
#include "kvq/market_data/queries/uniswap_v3_pool_info/pool_info_twin.hpp"

#include "kvq/serial/record.hpp"

template <>
struct kvq::serial::Description<kvq::market_data::GQlUniswapV3PoolInfo> {
  using R = kvq::market_data::GQlUniswapV3PoolInfo;
  // The keys are those selected in `kPoolInfoGraphQl`; a field added to one must be added to the
  // other. Only the symbols may be absent, as a token need not have one in the data.
  static constexpr auto value =
      record<R>("GQlUniswapV3PoolInfo", field("token0", &R::token0), field("token1", &R::token1),
                field("token0Symbol", &R::token0_symbol, Presence::Optional),
                field("token1Symbol", &R::token1_symbol, Presence::Optional),
                field("token0Decimals", &R::token0_decimals), field("token1Decimals", &R::token1_decimals),
                field("createdAtTimestamp", &R::created_at_timestamp), field("createdAtBlock", &R::created_at_block),
                field("feeTier", &R::fee_tier), field("tickSpacing", &R::tick_spacing));
};

KVQ_SERIAL_RECORD_READ_WRITE(kvq::market_data::GQlUniswapV3PoolInfo)
