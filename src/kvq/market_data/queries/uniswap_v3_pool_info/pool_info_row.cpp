/*
 * Maps a pool-information SQL row to UniswapV3PoolInfo and declares the record's serialized form.
 * The two uses are separate: the mapper goes by column position, the description by snake_case
 * key. A reordered SELECT therefore breaks only the mapper, and a renamed key only the stored
 * form.
 */
#include "kvq/market_data/queries/uniswap_v3_pool_info/pool_info_row.hpp"

#include "kvq/base/try.hpp"
#include "kvq/market_data/rows/token_decimals_column.hpp"
#include "kvq/serial/record.hpp"

namespace kvq::market_data {

std::expected<UniswapV3PoolInfo, ColumnError> map_pool_info_row(const DbRow& row) {
  UniswapV3PoolInfo r;
  // The cursor serves just the two address columns, 0 and 1. The rest are read by fixed index, so
  // a column inserted in the SQL means renumbering every read after it.
  DbRowCursor cursor{row, 0};
  r.token0 = KVQ_TRY(read_next_column(cursor));
  r.token1 = KVQ_TRY(read_next_column(cursor));
  r.token0_symbol = KVQ_TRY(db_row_get<kinds::OptionalText>(row, 2));
  r.token1_symbol = KVQ_TRY(db_row_get<kinds::OptionalText>(row, 3));
  // Read as a signed 16-bit number first, then narrowed with a range check: 18 passes, 256 is
  // refused. The index appears twice, for the read and for the check, and both must name the same
  // column.
  r.token0_decimals = KVQ_TRY(token_decimals(KVQ_TRY(db_row_get<kinds::I16>(row, 4)), 4));
  r.token1_decimals = KVQ_TRY(token_decimals(KVQ_TRY(db_row_get<kinds::I16>(row, 5)), 5));
  r.created_at_timestamp = KVQ_TRY(db_row_get<kinds::UtcDateTime>(row, 6));
  // The database's signed column, its 64 bits taken as unsigned.
  r.created_at_block = static_cast<std::uint64_t>(KVQ_TRY(db_row_get<kinds::I64>(row, 7)));
  r.fee_tier = KVQ_TRY(db_row_get<kinds::Decimal>(row, 8));
  r.tick_spacing = KVQ_TRY(db_row_get<kinds::I64>(row, 9));
  return r;
}

}  // namespace kvq::market_data

// Symbols are the only fields marked optional, in line with their std::optional members. Time,
// block and fee tier name codecs of their own in place of the default for their type.
template <>
struct kvq::serial::Description<kvq::market_data::UniswapV3PoolInfo> {
  using R = kvq::market_data::UniswapV3PoolInfo;
  static constexpr auto value =
      record<R>("UniswapV3PoolInfo", field("token0", &R::token0).with<kvq::market_data::RowAddressCodec>(),
                field("token1", &R::token1).with<kvq::market_data::RowAddressCodec>(),
                field("token0_symbol", &R::token0_symbol, Presence::Optional),
                field("token1_symbol", &R::token1_symbol, Presence::Optional),
                field("token0_decimals", &R::token0_decimals), field("token1_decimals", &R::token1_decimals),
                field("created_at_timestamp", &R::created_at_timestamp).with<kvq::market_data::TimestampCodec>(),
                field("created_at_block", &R::created_at_block).with<kvq::market_data::SaturatingBlockCodec>(),
                field("fee_tier", &R::fee_tier).with<kvq::market_data::DecimalOrNumberCodec>(),
                field("tick_spacing", &R::tick_spacing));
};

// Stays below the specialization, since C++ wants an explicit specialization declared before any
// use that would instantiate it.
KVQ_SERIAL_RECORD_READ_WRITE(kvq::market_data::UniswapV3PoolInfo)
