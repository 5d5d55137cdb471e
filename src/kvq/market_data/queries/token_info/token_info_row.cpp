/*
 * Decodes a token row by column position and declares the record's serialized field names. The
 * single-token and list queries both use this decoder, so their statements must select the same
 * leading five columns.
 */
#include "kvq/market_data/queries/token_info/token_info_row.hpp"

#include "kvq/base/try.hpp"
#include "kvq/market_data/rows/token_decimals_column.hpp"
#include "kvq/serial/record.hpp"

namespace kvq::market_data {

std::expected<TokenInfo, ColumnError> decode_token_info_row(const DbRow& row) {
  TokenInfo r;
  DbRowCursor cursor{row, 0};
  // The cursor serves the address alone; later columns are read by absolute index.
  r.address = KVQ_TRY(read_next_column(cursor));
  r.name = KVQ_TRY(db_row_get<kinds::OptionalText>(row, 1));
  r.symbol = KVQ_TRY(db_row_get<kinds::OptionalText>(row, 2));
  r.decimals = KVQ_TRY(token_decimals_or_18(row, 3));
  // Any number other than 1, such as 0 or 2, means not verified.
  r.verified = KVQ_TRY(db_row_get<kinds::I32>(row, 4)) == 1;
  return r;
}

}  // namespace kvq::market_data

template <>
struct kvq::serial::Description<kvq::market_data::TokenInfo> {
  using R = kvq::market_data::TokenInfo;
  static constexpr auto value =
      record<R>("TokenInfo", field("address", &R::address), field("name", &R::name, Presence::Optional),
                field("symbol", &R::symbol, Presence::Optional), field("decimals", &R::decimals),
                field("verified", &R::verified));
};

KVQ_SERIAL_RECORD_READ_WRITE(kvq::market_data::TokenInfo)
