#include "kvq/market_data/queries/uniswap_v3_pair_pools/pair_pools_row.hpp"

#include "kvq/serial/record.hpp"

template <>
struct kvq::serial::Description<kvq::market_data::UniswapV3TokenPairPoolsRowData> {
  using R = kvq::market_data::UniswapV3TokenPairPoolsRowData;
  using Time = kvq::market_data::TimestampCodec;
  static constexpr auto value = record<R>(
      "UniswapV3TokenPairPoolsRowData", field("pool_address", &R::pool_address),
      field("created_at", &R::created_at).with<Time>(), field("token0_address", &R::token0_address),
      field("token0_symbol", &R::token0_symbol), field("token0_decimals", &R::token0_decimals),
      field("token1_address", &R::token1_address), field("token1_symbol", &R::token1_symbol),
      field("token1_decimals", &R::token1_decimals), field("fee_tier", &R::fee_tier),
      field("evaluated_at", &R::evaluated_at).with<Time>(), field("total_value_locked_usd", &R::total_value_locked_usd),
      field("volume_usd", &R::volume_usd), field("fees_usd", &R::fees_usd));
};

KVQ_SERIAL_RECORD_READ_WRITE(kvq::market_data::UniswapV3TokenPairPoolsRowData)
