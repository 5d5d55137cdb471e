/*
 * Ties the GraphQL answer's camelCase column names to the vectors of the twin struct.
 */
#include "kvq/market_data/queries/compound_v2_market_calls/market_calls_twin.hpp"

#include "kvq/serial/record.hpp"

template <>
struct kvq::serial::Description<kvq::market_data::GQlCompoundV2MarketCallsTimeseries> {
  using R = kvq::market_data::GQlCompoundV2MarketCallsTimeseries;
  // The keys must equal the fields selected in kMarketCallsGraphQl; a name changed on one side
  // only would no longer find its column.
  static constexpr auto value = record<R>(
      "GQlCompoundV2MarketCallsTimeseries", field("callName", &R::call_name), field("timestamp", &R::timestamp),
      field("blockNumber", &R::block_number), field("traceIndex", &R::trace_index), field("from", &R::from),
      field("marketAddress", &R::market_address), field("data", &R::data), field("value", &R::value));
};

KVQ_SERIAL_RECORD_READ_WRITE(kvq::market_data::GQlCompoundV2MarketCallsTimeseries)
