#include "kvq/market_data/queries/compound_v2_market_snapshot/market_snapshot_row.hpp"

#include "kvq/serial/record.hpp"

template <>
struct kvq::serial::Description<kvq::market_data::CompoundV2MarketSnapshot> {
  using R = kvq::market_data::CompoundV2MarketSnapshot;
  static constexpr auto value = record<R>(
      "CompoundV2MarketSnapshot", field("timestamp", &R::timestamp).with<kvq::market_data::TimestampCodec>(),
      field("event_block_number", &R::event_block_number), field("event_index", &R::event_index),
      field("underlying_decimals", &R::underlying_decimals), field("underlying_price_eth", &R::underlying_price_eth),
      field("underlying_price_usd", &R::underlying_price_usd), field("cash", &R::cash),
      field("exchange_rate", &R::exchange_rate), field("collateral_factor", &R::collateral_factor),
      field("reserve_factor", &R::reserve_factor), field("reserves", &R::reserves),
      field("total_supply", &R::total_supply), field("borrow_rate", &R::borrow_rate),
      field("total_borrow", &R::total_borrow), field("supply_rate", &R::supply_rate),
      field("utilization", &R::utilization), field("multiplier", &R::multiplier), field("base_rate", &R::base_rate),
      field("multiplier_per_block", &R::multiplier_per_block),
      field("jump_multiplier_per_block", &R::jump_multiplier_per_block), field("blocks_per_year", &R::blocks_per_year),
      field("kink", &R::kink), field("base_rate_per_block", &R::base_rate_per_block));
};

KVQ_SERIAL_RECORD_READ_WRITE(kvq::market_data::CompoundV2MarketSnapshot)
