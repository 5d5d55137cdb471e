#include "kvq/market_data/queries/uniswap_v3_pair_pools/pair_pools_twin.hpp"

#include "kvq/serial/record.hpp"

template <>
struct kvq::serial::Description<kvq::market_data::GQlUniswapV3TokenPairPools> {
  using R = kvq::market_data::GQlUniswapV3TokenPairPools;
  static constexpr auto value =
      record<R>("GQlUniswapV3TokenPairPools", field("poolAddress", &R::pool_address),
                field("createdAt", &R::created_at), field("token0Address", &R::token0_address),
                field("token0Symbol", &R::token0_symbol), field("token0Decimals", &R::token0_decimals),
                field("token1Address", &R::token1_address), field("token1Symbol", &R::token1_symbol),
                field("token1Decimals", &R::token1_decimals), field("feeTier", &R::fee_tier),
                field("evaluatedAt", &R::evaluated_at), field("totalValueLockedUsd", &R::total_value_locked_usd),
                field("volumeUsd", &R::volume_usd), field("feesUsd", &R::fees_usd));
};

KVQ_SERIAL_RECORD_READ_WRITE(kvq::market_data::GQlUniswapV3TokenPairPools)
