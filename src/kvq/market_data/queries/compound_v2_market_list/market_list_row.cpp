/*
 * Maps one market-list SQL row by column position and describes the row's serialized form.
 */
#include "kvq/market_data/queries/compound_v2_market_list/market_list_row.hpp"

#include "kvq/base/try.hpp"
#include "kvq/serial/record.hpp"

namespace kvq::market_data {

std::expected<CompoundV2MarketListRowData, ColumnError> map_market_list_row(const DbRow& row) {
  CompoundV2MarketListRowData r;
  // KVQ_TRY leaves the function with the column's error at the first failure; a NULL symbol is no
  // failure and gives an absent one.
  r.symbol = KVQ_TRY(db_row_get<kinds::OptionalText>(row, 0));
  r.underlying_symbol = KVQ_TRY(db_row_get<kinds::OptionalText>(row, 1));
  // Starts after the two symbols and advances with each read, so the market address (2) must be
  // read before the underlying one (3).
  DbRowCursor cursor{row, 2};
  r.market_address = KVQ_TRY(read_next_column(cursor));
  r.underlying_address = KVQ_TRY(read_next_column(cursor));
  return r;
}

}  // namespace kvq::market_data

// The two symbols may be missing (absent).
template <>
struct kvq::serial::Description<kvq::market_data::CompoundV2MarketListRowData> {
  using R = kvq::market_data::CompoundV2MarketListRowData;
  static constexpr auto value =
      record<R>("CompoundV2MarketListRowData", field("symbol", &R::symbol, Presence::Optional),
                field("underlying_symbol", &R::underlying_symbol, Presence::Optional),
                field("market_address", &R::market_address), field("underlying_address", &R::underlying_address));
};

KVQ_SERIAL_RECORD_READ_WRITE(kvq::market_data::CompoundV2MarketListRowData)
