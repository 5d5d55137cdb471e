#include "kvq/market_data/queries/compound_v2_market_snapshot/market_snapshot_row.hpp"

#include "kvq/base/try.hpp"
#include "kvq/market_data/token_decimals_column.hpp"
#include "kvq/market_data/unsigned_column.hpp"
#include "kvq/serial/record.hpp"

namespace kvq::market_data {

std::expected<CompoundV2MarketSnapshot, ColumnError> map_market_snapshot_row(const DbRow& row) {
  CompoundV2MarketSnapshot r;
  r.timestamp = KVQ_TRY(db_row_get<kinds::UtcDateTime>(row, 0));
  r.event_block_number = KVQ_TRY(unsigned_i64_column(row, 1));
  r.event_index = KVQ_TRY(unsigned_i32_column(row, 2));
  r.underlying_decimals = KVQ_TRY(token_decimals(KVQ_TRY(db_row_get<kinds::I32>(row, 3)), 3));
  r.underlying_price_eth = KVQ_TRY(db_row_get<kinds::Decimal>(row, 4));
  r.underlying_price_usd = KVQ_TRY(db_row_get<kinds::Decimal>(row, 5));
  r.cash = KVQ_TRY(db_row_get<kinds::Decimal>(row, 6));
  r.exchange_rate = KVQ_TRY(db_row_get<kinds::Decimal>(row, 7));
  r.collateral_factor = KVQ_TRY(db_row_get<kinds::Decimal>(row, 8));
  r.reserve_factor = KVQ_TRY(db_row_get<kinds::Decimal>(row, 9));
  r.reserves = KVQ_TRY(db_row_get<kinds::Decimal>(row, 10));
  r.total_supply = KVQ_TRY(db_row_get<kinds::Decimal>(row, 11));
  r.borrow_rate = KVQ_TRY(db_row_get<kinds::Decimal>(row, 12));
  r.total_borrow = KVQ_TRY(db_row_get<kinds::Decimal>(row, 13));
  r.supply_rate = KVQ_TRY(db_row_get<kinds::Decimal>(row, 14));
  r.utilization = KVQ_TRY(db_row_get<kinds::Decimal>(row, 15));
  r.multiplier = KVQ_TRY(db_row_get<kinds::OptionalDecimal>(row, 16));
  r.base_rate = KVQ_TRY(db_row_get<kinds::OptionalDecimal>(row, 17));
  r.multiplier_per_block = KVQ_TRY(db_row_get<kinds::OptionalDecimal>(row, 18));
  r.jump_multiplier_per_block = KVQ_TRY(db_row_get<kinds::OptionalDecimal>(row, 19));
  r.blocks_per_year = KVQ_TRY(db_row_get<kinds::OptionalDecimal>(row, 20));
  r.kink = KVQ_TRY(db_row_get<kinds::OptionalDecimal>(row, 21));
  r.base_rate_per_block = KVQ_TRY(db_row_get<kinds::OptionalDecimal>(row, 22));
  return r;
}

}  // namespace kvq::market_data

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
