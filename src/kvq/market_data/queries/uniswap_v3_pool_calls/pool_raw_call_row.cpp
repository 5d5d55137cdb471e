/*
 * Turns one SQL row into an undecoded pool call, reading the columns strictly by position and
 * stopping at the first that fails.
 */
#include "kvq/market_data/queries/uniswap_v3_pool_calls/pool_raw_call_row.hpp"

#include "kvq/base/try.hpp"

namespace kvq::market_data {

std::expected<UniswapV3PoolRawCall, ColumnError> map_pool_raw_call_row(const DbRow& row) {
  UniswapV3PoolRawCall r;
  r.call_block_time = KVQ_TRY(db_row_get<kinds::UtcDateTime>(row, 0));
  r.call_block_number = KVQ_TRY(db_row_get<kinds::I64>(row, 1));
  r.call_tx_index = KVQ_TRY(db_row_get<kinds::I32>(row, 2));
  // The cursor starts at 3 for the sender and stands at 4 after the read, which is where the call
  // input is taken from.
  DbRowCursor cursor{row, 3};
  r.from = KVQ_TRY(read_next_column(cursor));
  r.call_data_inputs = KVQ_TRY(db_row_get<kinds::Bytes>(row, cursor.position));
  return r;
}

}  // namespace kvq::market_data
