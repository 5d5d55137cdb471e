/*
 * Declares the field names of the column-wise token list. None is optional: a single token's
 * missing name is a null inside its column.
 */
#include "kvq/market_data/queries/token_info/all_token_info_twin.hpp"

#include "kvq/serial/record.hpp"

template <>
struct kvq::serial::Description<kvq::market_data::GQlAllTokenInfo> {
  using R = kvq::market_data::GQlAllTokenInfo;
  static constexpr auto value =
      record<R>("GQlAllTokenInfo", field("address", &R::address), field("name", &R::name), field("symbol", &R::symbol),
                field("decimals", &R::decimals), field("verified", &R::verified));
};

KVQ_SERIAL_RECORD_READ_WRITE(kvq::market_data::GQlAllTokenInfo)
