/*
 * Declares the serialised form of one liquidity position, with separate codecs for the owner, the
 * amount and the two timestamps.
 */
#include "kvq/market_data/queries/uniswap_v3_liquidity_positions/liquidity_position_row.hpp"

#include "kvq/serial/record.hpp"

template <>
struct kvq::serial::Description<kvq::market_data::UniswapV3PoolTokenidsRowData> {
  using R = kvq::market_data::UniswapV3PoolTokenidsRowData;
  // Only token_id is optional, since positions minted on the pool directly have none. Members
  // without an explicit codec use the default of their type.
  static constexpr auto value =
      record<R>("UniswapV3PoolTokenidsRowData", field("token_id", &R::token_id, Presence::Optional),
                field("owner", &R::owner).with<kvq::market_data::RowAddressCodec>(),
                field("tick_lower", &R::tick_lower), field("tick_upper", &R::tick_upper),
                field("lp_amount", &R::lp_amount).with<kvq::market_data::DecimalOrNumberCodec>(),
                field("initial_timestamp", &R::initial_timestamp).with<kvq::market_data::TimestampCodec>(),
                field("latest_timestamp", &R::latest_timestamp).with<kvq::market_data::TimestampCodec>(),
                field("nb_event", &R::nb_event));
};

KVQ_SERIAL_RECORD_READ_WRITE(kvq::market_data::UniswapV3PoolTokenidsRowData)
