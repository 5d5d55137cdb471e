#include "kvq/market_data/queries/uniswap_v3_pool_info/pool_info_row.hpp"

#include <fmt/format.h>

#include "kvq/base/try.hpp"
#include "kvq/serial/record.hpp"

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

template <>
struct kvq::serial::Description<kvq::market_data::UniswapV3PoolInfo> {
  using R = kvq::market_data::UniswapV3PoolInfo;
  static constexpr auto value =
      record<R>("UniswapV3PoolInfo", field("token0", &R::token0), field("token1", &R::token1),
                field("token0_symbol", &R::token0_symbol), field("token1_symbol", &R::token1_symbol),
                field("token0_decimals", &R::token0_decimals), field("token1_decimals", &R::token1_decimals),
                field("created_at_timestamp", &R::created_at_timestamp).with<kvq::market_data::TimestampCodec>(),
                field("created_at_block", &R::created_at_block), field("fee_tier", &R::fee_tier),
                field("tick_spacing", &R::tick_spacing));
};

KVQ_SERIAL_RECORD_READ_WRITE(kvq::market_data::UniswapV3PoolInfo)
