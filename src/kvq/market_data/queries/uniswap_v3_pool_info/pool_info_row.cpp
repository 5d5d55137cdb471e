#include "kvq/market_data/queries/uniswap_v3_pool_info/pool_info_row.hpp"

#include <fmt/format.h>

#include "kvq/base/try.hpp"

namespace kvq::market_data {
namespace {

std::expected<std::uint8_t, ColumnError> decimals(const DbRow& row, std::size_t index) {
  const std::int16_t value = KVQ_TRY(db_row_get<kinds::I16>(row, index));
  if (value < 0 || value > 255)
    return std::unexpected(
        ColumnError{ColumnError::Cause::Decode, index, 0, fmt::format("token decimals {} outside 0 to 255", value)});
  return static_cast<std::uint8_t>(value);
}

}  // namespace

std::expected<UniswapV3PoolInfo, ColumnError> map_pool_info_row(const DbRow& row) {
  UniswapV3PoolInfo r;
  DbRowCursor cursor{row, 0};
  r.token0 = KVQ_TRY(read_next_column(cursor));
  r.token1 = KVQ_TRY(read_next_column(cursor));
  std::size_t i = cursor.position;
  r.token0_symbol = KVQ_TRY(db_row_get<kinds::OptionalText>(row, i++));
  r.token1_symbol = KVQ_TRY(db_row_get<kinds::OptionalText>(row, i++));
  r.token0_decimals = KVQ_TRY(decimals(row, i++));
  r.token1_decimals = KVQ_TRY(decimals(row, i++));
  r.created_at_timestamp = KVQ_TRY(db_row_get<kinds::UtcDateTime>(row, i++));
  r.created_at_block = KVQ_TRY(db_row_get<kinds::I64>(row, i++));
  r.fee_tier = KVQ_TRY(db_row_get<kinds::Decimal>(row, i++));
  r.tick_spacing = KVQ_TRY(db_row_get<kinds::I64>(row, i++));
  return r;
}

}  // namespace kvq::market_data
