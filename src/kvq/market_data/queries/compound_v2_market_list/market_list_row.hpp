#pragma once
// One market of the Compound v2 market list, as its SQL rows give it.
#include <expected>
#include <optional>
#include <string>

#include "kvq/market_data/rows/db_row.hpp"
#include "kvq/market_data/rows/row_values.hpp"
#include "kvq/serial/codec.hpp"
#include "kvq/sim/eth_addr_codec.hpp"

namespace kvq::market_data {

struct CompoundV2MarketListRowData {
  std::optional<std::string> symbol;
  std::optional<std::string> underlying_symbol;
  core::EthAddr market_address;
  core::EthAddr underlying_address;
  friend bool operator==(const CompoundV2MarketListRowData&, const CompoundV2MarketListRowData&) = default;
};

// Columns: symbol, underlying symbol, market address, underlying address.
std::expected<CompoundV2MarketListRowData, ColumnError> map_market_list_row(const DbRow& row);

}  // namespace kvq::market_data

template <>
struct kvq::serial::Codec<kvq::market_data::CompoundV2MarketListRowData>
    : kvq::serial::DeclaredRecord<kvq::market_data::CompoundV2MarketListRowData> {};
