/*
 * Ties the serialized keys of a market-call row to its struct members, with codecs for the time,
 * the addresses, the JSON data and the value.
 */
#include "kvq/market_data/queries/compound_v2_market_calls/market_calls_row.hpp"

#include "kvq/serial/record.hpp"

template <>
struct kvq::serial::Description<kvq::market_data::CompoundV2MarketCallsRowData> {
  using R = kvq::market_data::CompoundV2MarketCallsRowData;
  // The keys are the stored form, so renaming one makes data written earlier no longer match. Only
  // value is marked Optional, because a row may have none.
  static constexpr auto value =
      record<R>("CompoundV2MarketCallsRowData", field("call_name", &R::call_name),
                field("timestamp", &R::timestamp).with<kvq::market_data::TimestampCodec>(),
                field("block_number", &R::block_number), field("trace_index", &R::trace_index),
                field("from", &R::from).with<kvq::market_data::RowAddressCodec>(),
                field("market_address", &R::market_address).with<kvq::market_data::RowAddressCodec>(),
                field("data", &R::data).with<kvq::market_data::JsonValueCodec>(),
                field("value", &R::value, Presence::Optional).with<kvq::market_data::OptionalU256Codec>());
};

KVQ_SERIAL_RECORD_READ_WRITE(kvq::market_data::CompoundV2MarketCallsRowData)
