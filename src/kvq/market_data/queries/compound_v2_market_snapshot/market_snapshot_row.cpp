/*
 * Builds a market snapshot from a SQL row and declares how the same record is serialized. The two
 * paths share nothing but the struct: the row mapper goes by column position, the serial
 * description by field name. They also differ in strictness, since a value that the mapper refuses
 * as a column error may be accepted when read back in serialized form. A new field therefore needs
 * an entry in both.
 */
#include "kvq/market_data/queries/compound_v2_market_snapshot/market_snapshot_row.hpp"

#include "kvq/base/try.hpp"
#include "kvq/market_data/rows/token_decimals_column.hpp"
#include "kvq/market_data/rows/unsigned_column.hpp"
#include "kvq/serial/record.hpp"

namespace kvq::market_data {

// Columns are taken by fixed index, so the numbers here must follow the statement's select list.
// Most neighbours share one kind, and two swapped decimals would be read without an error. The
// first column that fails ends the mapping, and the partly filled record is dropped.
std::expected<CompoundV2MarketSnapshot, ColumnError> map_market_snapshot_row(const DbRow& row) {
  CompoundV2MarketSnapshot r;
  r.timestamp = KVQ_TRY(db_row_get<kinds::UtcDateTime>(row, 0));
  // Checked rather than cast: a plain conversion of -1 to the unsigned 64-bit field would give
  // 18446744073709551615.
  r.event_block_number = KVQ_TRY(unsigned_i64_column(row, 1));
  r.event_index = KVQ_TRY(unsigned_i32_column(row, 2));
  // The column is read as a 32-bit integer first, then narrowed with a range check. A stored 256
  // is thus an error, where a bare cast to eight bits would give 0.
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
  // From here to column 22 a NULL is accepted and leaves the field empty; the decimals in columns
  // 4 to 15 are read with the kind that is not optional.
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

// Written as the cache writes it; read leniently: a negative block number as 0,
// decimals from text or numbers, the interest-rate model's members missing or null.
template <>
struct kvq::serial::Description<kvq::market_data::CompoundV2MarketSnapshot> {
  using R = kvq::market_data::CompoundV2MarketSnapshot;
  using Decimal = kvq::market_data::DecimalOrNumberCodec;
  using OptionalDecimal = kvq::market_data::OptionalDecimalOrNumberCodec;
  // The codecs named here replace the default ones of the field types. A block number of -5 is
  // read as 0 here, while the row mapper refuses it.
  static constexpr auto value = record<R>(
      "CompoundV2MarketSnapshot", field("timestamp", &R::timestamp).with<kvq::market_data::TimestampCodec>(),
      field("event_block_number", &R::event_block_number).with<kvq::market_data::SaturatingBlockCodec>(),
      field("event_index", &R::event_index), field("underlying_decimals", &R::underlying_decimals),
      field("underlying_price_eth", &R::underlying_price_eth).with<Decimal>(),
      field("underlying_price_usd", &R::underlying_price_usd).with<Decimal>(), field("cash", &R::cash).with<Decimal>(),
      field("exchange_rate", &R::exchange_rate).with<Decimal>(),
      field("collateral_factor", &R::collateral_factor).with<Decimal>(),
      field("reserve_factor", &R::reserve_factor).with<Decimal>(), field("reserves", &R::reserves).with<Decimal>(),
      field("total_supply", &R::total_supply).with<Decimal>(), field("borrow_rate", &R::borrow_rate).with<Decimal>(),
      field("total_borrow", &R::total_borrow).with<Decimal>(), field("supply_rate", &R::supply_rate).with<Decimal>(),
      field("utilization", &R::utilization).with<Decimal>(),
      field("multiplier", &R::multiplier, Presence::Optional).with<OptionalDecimal>(),
      field("base_rate", &R::base_rate, Presence::Optional).with<OptionalDecimal>(),
      field("multiplier_per_block", &R::multiplier_per_block, Presence::Optional).with<OptionalDecimal>(),
      field("jump_multiplier_per_block", &R::jump_multiplier_per_block, Presence::Optional).with<OptionalDecimal>(),
      field("blocks_per_year", &R::blocks_per_year, Presence::Optional).with<OptionalDecimal>(),
      field("kink", &R::kink, Presence::Optional).with<OptionalDecimal>(),
      field("base_rate_per_block", &R::base_rate_per_block, Presence::Optional).with<OptionalDecimal>());
};

// Has to come after the description above, because a specialization must be declared before
// anything instantiates it.
KVQ_SERIAL_RECORD_READ_WRITE(kvq::market_data::CompoundV2MarketSnapshot)
