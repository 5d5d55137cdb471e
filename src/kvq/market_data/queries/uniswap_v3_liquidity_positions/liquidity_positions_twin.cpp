/*
 * Ties each list of the liquidity-positions twin to its camel-case GraphQL key, so that the serial
 * layer can read and write the record from one table.
 */
#include "kvq/market_data/queries/uniswap_v3_liquidity_positions/liquidity_positions_twin.hpp"

#include "kvq/serial/record.hpp"

template <>
struct kvq::serial::Description<kvq::market_data::GQlUniswapV3PoolLiquidityPositions> {
  using R = kvq::market_data::GQlUniswapV3PoolLiquidityPositions;
  // The strings are the external names: renaming a member leaves them alone, while changing a
  // string changes the format.
  static constexpr auto value =
      record<R>("GQlUniswapV3PoolLiquidityPositions", field("tokenId", &R::token_id), field("owner", &R::owner),
                field("tickLower", &R::tick_lower), field("tickUpper", &R::tick_upper),
                field("lpAmount", &R::lp_amount), field("initialTimestamp", &R::initial_timestamp),
                field("latestTimestamp", &R::latest_timestamp), field("nbEvent", &R::nb_event));
};

KVQ_SERIAL_RECORD_READ_WRITE(kvq::market_data::GQlUniswapV3PoolLiquidityPositions)
