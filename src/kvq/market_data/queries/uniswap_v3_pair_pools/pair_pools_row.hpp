#pragma once
// One pool of a token pair with its latest figures.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "kvq/market_data/rows/db_row.hpp"
#include "kvq/market_data/rows/row_values.hpp"
#include "kvq/serial/codec.hpp"
#include "kvq/sim/eth_addr_codec.hpp"

namespace kvq::market_data {

struct UniswapV3TokenPairPoolsRowData {
  core::EthAddr pool_address;
  sim::UtcTime created_at;
  core::EthAddr token0_address;
  std::optional<std::string> token0_symbol;
  std::uint8_t token0_decimals = 0;
  core::EthAddr token1_address;
  std::optional<std::string> token1_symbol;
  std::uint8_t token1_decimals = 0;
  double fee_tier = 0;
  sim::UtcTime evaluated_at;
  double total_value_locked_usd = 0;
  double volume_usd = 0;
  double fees_usd = 0;
  friend bool operator==(const UniswapV3TokenPairPoolsRowData&, const UniswapV3TokenPairPoolsRowData&) = default;
};

// Columns: pool (address), creation time, token0 (address), its symbol (NULL:
// absent) and decimals (NULL: 18), token1 likewise, fee tier, evaluation time, value
// locked, volume, fees.
std::expected<UniswapV3TokenPairPoolsRowData, ColumnError> map_token_pair_pool_row(const DbRow& row);

}  // namespace kvq::market_data

template <>
struct kvq::serial::Codec<kvq::market_data::UniswapV3TokenPairPoolsRowData>
    : kvq::serial::DeclaredRecord<kvq::market_data::UniswapV3TokenPairPoolsRowData> {};
