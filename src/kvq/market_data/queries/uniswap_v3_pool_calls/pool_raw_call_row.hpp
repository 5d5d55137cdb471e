#pragma once
// A call made to a Uniswap v3 pool before its input is decoded, as the pool-call SQL
// rows give it: the 4-byte selector and the argument words in `call_data_inputs`.
#include <cstdint>
#include <expected>
#include <string>

#include "kvq/market_data/rows/db_row.hpp"

namespace kvq::market_data {

struct UniswapV3PoolRawCall {
  sim::UtcTime call_block_time;
  std::int64_t call_block_number = 0;
  std::int32_t call_tx_index = 0;
  core::EthAddr from;
  std::string call_data_inputs;
  friend bool operator==(const UniswapV3PoolRawCall&, const UniswapV3PoolRawCall&) = default;
};

// Columns: block time, block number, transaction index, sender (address), call input.
std::expected<UniswapV3PoolRawCall, ColumnError> map_pool_raw_call_row(const DbRow& row);

}  // namespace kvq::market_data
