#pragma once
// A Uniswap v3 pool's information, and the undecoded pool call of the pool-call SQL
// path, as their SQL rows give them.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "kvq/market_data/rows/db_row.hpp"
#include "kvq/market_data/rows/row_values.hpp"
#include "kvq/serial/codec.hpp"
#include "kvq/sim/eth_addr_codec.hpp"

namespace kvq::market_data {

struct UniswapV3PoolInfo {
  core::EthAddr token0;
  core::EthAddr token1;
  std::optional<std::string> token0_symbol;
  std::optional<std::string> token1_symbol;
  std::uint8_t token0_decimals = 0;
  std::uint8_t token1_decimals = 0;
  sim::UtcTime created_at_timestamp;
  std::uint64_t created_at_block = 0;  // read with saturation: a negative number is 0
  BigDecimal fee_tier;
  std::int64_t tick_spacing = 0;
  friend bool operator==(const UniswapV3PoolInfo&, const UniswapV3PoolInfo&) = default;
};

// Columns: token0, token1 (addresses), their symbols, their decimals (0 to 255; a
// value outside is a column error, never its low 8 bits), creation time and block,
// fee tier, tick spacing. Further columns are not read.
std::expected<UniswapV3PoolInfo, ColumnError> map_pool_info_row(const DbRow& row);

}  // namespace kvq::market_data

template <>
struct kvq::serial::Codec<kvq::market_data::UniswapV3PoolInfo>
    : kvq::serial::DeclaredRecord<kvq::market_data::UniswapV3PoolInfo> {};
