#pragma once
// One point of the Compound v2 globals series, as its SQL rows give it.
#include <expected>

#include "kvq/market_data/rows/db_row.hpp"
#include "kvq/market_data/rows/row_values.hpp"
#include "kvq/serial/codec.hpp"
#include "kvq/sim/eth_addr_codec.hpp"

namespace kvq::market_data {

struct CompoundV2GlobalsRowData {
  sim::UtcTime timestamp;
  BigDecimal close_factor;
  BigDecimal liquidation_incentive;
  friend bool operator==(const CompoundV2GlobalsRowData&, const CompoundV2GlobalsRowData&) = default;
};

// Columns: timestamp, close factor, liquidation incentive.
std::expected<CompoundV2GlobalsRowData, ColumnError> map_globals_row(const DbRow& row);

}  // namespace kvq::market_data

template <>
struct kvq::serial::Codec<kvq::market_data::CompoundV2GlobalsRowData>
    : kvq::serial::DeclaredRecord<kvq::market_data::CompoundV2GlobalsRowData> {};
