#include "kvq/market_data/queries/token_info/token_info_row.hpp"

#include "kvq/serial/record.hpp"

template <>
struct kvq::serial::Description<kvq::market_data::TokenInfo> {
  using R = kvq::market_data::TokenInfo;
  static constexpr auto value =
      record<R>("TokenInfo", field("address", &R::address), field("name", &R::name), field("symbol", &R::symbol),
                field("decimals", &R::decimals), field("verified", &R::verified));
};

KVQ_SERIAL_RECORD_READ_WRITE(kvq::market_data::TokenInfo)
