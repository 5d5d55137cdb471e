/*
 * Declares the names under which the GraphQL form of a market snapshot is read and written. Each
 * camelCase name is tied to its snake_case member, and the codec in the header relies on this
 * description.
 */
#include "kvq/market_data/queries/compound_v2_market_snapshot/market_snapshot_twin.hpp"

#include "kvq/serial/record.hpp"

// The interest-rate model's fields may be missing or null.
template <>
struct kvq::serial::Description<kvq::market_data::GQlCompoundV2MarketSnapshot> {
  using R = kvq::market_data::GQlCompoundV2MarketSnapshot;
  // No field names a codec of its own, so decimals stay the text they arrived as, and parsing them
  // is left to the conversion into the record. Only the seven model fields are marked optional.
  static constexpr auto value = record<R>(
      "GQlCompoundV2MarketSnapshot", field("timestamp", &R::timestamp),
      field("eventBlockNumber", &R::event_block_number), field("eventIndex", &R::event_index),
      field("underlyingDecimals", &R::underlying_decimals), field("underlyingPriceEth", &R::underlying_price_eth),
      field("underlyingPriceUsd", &R::underlying_price_usd), field("cash", &R::cash),
      field("exchangeRate", &R::exchange_rate), field("collateralFactor", &R::collateral_factor),
      field("reserveFactor", &R::reserve_factor), field("reserves", &R::reserves),
      field("totalSupply", &R::total_supply), field("borrowRate", &R::borrow_rate),
      field("totalBorrow", &R::total_borrow), field("supplyRate", &R::supply_rate),
      field("utilization", &R::utilization), field("multiplier", &R::multiplier, Presence::Optional),
      field("baseRate", &R::base_rate, Presence::Optional),
      field("multiplierPerBlock", &R::multiplier_per_block, Presence::Optional),
      field("jumpMultiplierPerBlock", &R::jump_multiplier_per_block, Presence::Optional),
      field("blocksPerYear", &R::blocks_per_year, Presence::Optional), field("kink", &R::kink, Presence::Optional),
      field("baseRatePerBlock", &R::base_rate_per_block, Presence::Optional));
};

// Kept below the description, which must be declared before it is instantiated.
KVQ_SERIAL_RECORD_READ_WRITE(kvq::market_data::GQlCompoundV2MarketSnapshot)
