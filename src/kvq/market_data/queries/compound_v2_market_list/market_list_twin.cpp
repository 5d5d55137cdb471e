#include "kvq/market_data/queries/compound_v2_market_list/market_list_twin.hpp"

#include "kvq/serial/record.hpp"

template <>
struct kvq::serial::Description<kvq::market_data::GQlCompoundV2MarketList> {
  using R = kvq::market_data::GQlCompoundV2MarketList;
  static constexpr auto value = record<R>(
      "GQlCompoundV2MarketList", field("symbol", &R::symbol), field("underlyingSymbol", &R::underlying_symbol),
      field("marketAddress", &R::market_address), field("underlyingAddress", &R::underlying_address));
};

KVQ_SERIAL_RECORD_READ_WRITE(kvq::market_data::GQlCompoundV2MarketList)
