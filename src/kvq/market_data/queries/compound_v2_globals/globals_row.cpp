/*
 * Turns a SQL row into one globals point and declares that point's serialized record, whose
 * decimals and timestamp go through codecs chosen field by field.
 */
#include "kvq/market_data/queries/compound_v2_globals/globals_row.hpp"

#include "kvq/base/try.hpp"
#include "kvq/serial/record.hpp"

namespace kvq::market_data {

// Columns are fetched by position, so the statement's select order must match these indices. The
// first column that fails returns its ColumnError at once.
std::expected<CompoundV2GlobalsRowData, ColumnError> map_globals_row(const DbRow& row) {
  CompoundV2GlobalsRowData r;
  r.timestamp = KVQ_TRY(db_row_get<kinds::UtcDateTime>(row, 0));
  r.close_factor = KVQ_TRY(db_row_get<kinds::Decimal>(row, 1));
  r.liquidation_incentive = KVQ_TRY(db_row_get<kinds::Decimal>(row, 2));
  return r;
}

}  // namespace kvq::market_data

// Decimals are written as text and read from text or numbers.
template <>
struct kvq::serial::Description<kvq::market_data::CompoundV2GlobalsRowData> {
  using R = kvq::market_data::CompoundV2GlobalsRowData;
  static constexpr auto value = record<R>(
      "CompoundV2GlobalsRowData", field("timestamp", &R::timestamp).with<kvq::market_data::TimestampCodec>(),
      field("close_factor", &R::close_factor).with<kvq::market_data::DecimalOrNumberCodec>(),
      field("liquidation_incentive", &R::liquidation_incentive).with<kvq::market_data::DecimalOrNumberCodec>());
};

KVQ_SERIAL_RECORD_READ_WRITE(kvq::market_data::CompoundV2GlobalsRowData)
