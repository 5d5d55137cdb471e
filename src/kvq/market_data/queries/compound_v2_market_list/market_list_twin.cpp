/*
 * Ties the four columns of the GraphQL market list to the twin's vectors, with a limit on the room
 * each reserves ahead.
 */
#include "kvq/market_data/queries/compound_v2_market_list/market_list_twin.hpp"

#include "kvq/market_data/rows/row_values.hpp"
#include "kvq/serial/record.hpp"

template <>
struct kvq::serial::Description<kvq::market_data::GQlCompoundV2MarketList> {
  using R = kvq::market_data::GQlCompoundV2MarketList;
  // Each column reserves room ahead for at most 1 MiB worth of its entries.
  template <class T, std::size_t Cap>
  using Column = kvq::market_data::CappedListCodec<T, Cap>;
  // The cap of 43690 is 1,048,576 / 24 rounded down, thus 24 bytes an entry. The keys must equal
  // the fields selected in kMarketListGraphQl.
  static constexpr auto value = record<R>(
      "GQlCompoundV2MarketList", field("symbol", &R::symbol).with<Column<std::optional<std::string>, 43690>>(),
      field("underlyingSymbol", &R::underlying_symbol).with<Column<std::optional<std::string>, 43690>>(),
      field("marketAddress", &R::market_address).with<Column<std::string, 43690>>(),
      field("underlyingAddress", &R::underlying_address).with<Column<std::string, 43690>>());
};

KVQ_SERIAL_RECORD_READ_WRITE(kvq::market_data::GQlCompoundV2MarketList)
