/*
 * Maps one database row to a pool row by column position, and describes that same row type for the
 * serial layer. The mapper returns at the first column that fails, so a caller gets a complete row
 * or an error. Positions 0 to 12 have to match the order of the SQL select list, because no column
 * is looked up by name.
 */
#include "kvq/market_data/queries/uniswap_v3_pair_pools/pair_pools_row.hpp"

#include "kvq/base/try.hpp"
#include "kvq/market_data/rows/token_decimals_column.hpp"
#include "kvq/serial/record.hpp"

namespace kvq::market_data {

std::expected<UniswapV3TokenPairPoolsRowData, ColumnError> map_token_pair_pool_row(const DbRow& row) {
  UniswapV3TokenPairPoolsRowData r;
  // Address columns are read through this cursor, the others by explicit index.
  DbRowCursor cursor{row, 0};
  r.pool_address = KVQ_TRY(read_next_column(cursor));
  r.created_at = KVQ_TRY(db_row_get<kinds::UtcDateTime>(row, 1));
  // Reads by index are given the row and not the cursor, so they cannot advance it. It is
  // therefore set by hand past column 1, and again to 5 before the second address.
  cursor.position = 2;
  r.token0_address = KVQ_TRY(read_next_column(cursor));
  r.token0_symbol = KVQ_TRY(db_row_get<kinds::OptionalText>(row, 3));
  r.token0_decimals = KVQ_TRY(token_decimals_or_18(row, 4));
  cursor.position = 5;
  r.token1_address = KVQ_TRY(read_next_column(cursor));
  r.token1_symbol = KVQ_TRY(db_row_get<kinds::OptionalText>(row, 6));
  r.token1_decimals = KVQ_TRY(token_decimals_or_18(row, 7));
  // The figures are stored as read; the NaN that replaces null on the GraphQL route is not applied
  // here.
  r.fee_tier = KVQ_TRY(db_row_get<kinds::F64>(row, 8));
  r.evaluated_at = KVQ_TRY(db_row_get<kinds::UtcDateTime>(row, 9));
  r.total_value_locked_usd = KVQ_TRY(db_row_get<kinds::F64>(row, 10));
  r.volume_usd = KVQ_TRY(db_row_get<kinds::F64>(row, 11));
  r.fees_usd = KVQ_TRY(db_row_get<kinds::F64>(row, 12));
  return r;
}

}  // namespace kvq::market_data

template <>
struct kvq::serial::Description<kvq::market_data::UniswapV3TokenPairPoolsRowData> {
  using R = kvq::market_data::UniswapV3TokenPairPoolsRowData;
  using Time = kvq::market_data::TimestampCodec;
  // Both symbols are marked optional, in line with their std::optional members, and both times go
  // through TimestampCodec instead of the default codec of their type.
  static constexpr auto value = record<R>(
      "UniswapV3TokenPairPoolsRowData", field("pool_address", &R::pool_address),
      field("created_at", &R::created_at).with<Time>(), field("token0_address", &R::token0_address),
      field("token0_symbol", &R::token0_symbol, Presence::Optional), field("token0_decimals", &R::token0_decimals),
      field("token1_address", &R::token1_address), field("token1_symbol", &R::token1_symbol, Presence::Optional),
      field("token1_decimals", &R::token1_decimals), field("fee_tier", &R::fee_tier),
      field("evaluated_at", &R::evaluated_at).with<Time>(), field("total_value_locked_usd", &R::total_value_locked_usd),
      field("volume_usd", &R::volume_usd), field("fees_usd", &R::fees_usd));
};

KVQ_SERIAL_RECORD_READ_WRITE(kvq::market_data::UniswapV3TokenPairPoolsRowData)
