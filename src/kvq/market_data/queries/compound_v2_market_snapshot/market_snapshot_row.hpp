#pragma once
// The state of one Compound v2 market at an event, with its interest-rate model.
#include <cstdint>
#include <expected>
#include <optional>

#include "kvq/market_data/rows/db_row.hpp"
#include "kvq/market_data/rows/row_values.hpp"
#include "kvq/serial/codec.hpp"

namespace kvq::market_data {

struct CompoundV2MarketSnapshot {
  sim::UtcTime timestamp;
  std::uint64_t event_block_number = 0;
  std::uint32_t event_index = 0;
  std::uint8_t underlying_decimals = 0;
  BigDecimal underlying_price_eth;
  BigDecimal underlying_price_usd;
  BigDecimal cash;
  BigDecimal exchange_rate;
  BigDecimal collateral_factor;
  BigDecimal reserve_factor;
  BigDecimal reserves;
  BigDecimal total_supply;
  BigDecimal borrow_rate;
  BigDecimal total_borrow;
  BigDecimal supply_rate;
  BigDecimal utilization;
  std::optional<BigDecimal> multiplier;
  std::optional<BigDecimal> base_rate;
  std::optional<BigDecimal> multiplier_per_block;
  std::optional<BigDecimal> jump_multiplier_per_block;
  std::optional<BigDecimal> blocks_per_year;
  std::optional<BigDecimal> kink;
  std::optional<BigDecimal> base_rate_per_block;
  friend bool operator==(const CompoundV2MarketSnapshot&, const CompoundV2MarketSnapshot&) = default;
};

// The snapshot statement's 23 columns in field order. Negative block numbers and event
// positions, and decimals outside 0 to 255, are column errors.
std::expected<CompoundV2MarketSnapshot, ColumnError> map_market_snapshot_row(const DbRow& row);

}  // namespace kvq::market_data

template <>
struct kvq::serial::Codec<kvq::market_data::CompoundV2MarketSnapshot>
    : kvq::serial::DeclaredRecord<kvq::market_data::CompoundV2MarketSnapshot> {};
