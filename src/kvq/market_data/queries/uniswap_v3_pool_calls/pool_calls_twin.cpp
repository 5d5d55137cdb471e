/*
 * Declares how the column-wise pool-call answer maps to JSON: a key and a capped list codec for
 * each column. The keys are the service's camelCase names, so renaming a C++ member leaves the
 * wire format alone.
 */
#include "kvq/market_data/queries/uniswap_v3_pool_calls/pool_calls_twin.hpp"

#include "kvq/market_data/rows/row_values.hpp"
#include "kvq/serial/record.hpp"

template <>
struct kvq::serial::Description<kvq::market_data::GQlUniswapV3PoolCallsTimeseries> {
  using R = kvq::market_data::GQlUniswapV3PoolCallsTimeseries;
  template <class T, std::size_t Cap>
  using CappedListCodec = kvq::market_data::CappedListCodec<T, Cap>;
  using GraphQlTime = kvq::market_data::GraphQlTime;
  using JsonObject = kvq::market_data::JsonObject;
  // Each codec's element type must match its member's vector element, as with std::int64_t for
  // `block_number`. The cap belongs to the column, so a new column needs one of its own.
  static constexpr auto value = record<R>(
      "GQlUniswapV3PoolCallsTimeseries", field("timestamp", &R::timestamp).with<CappedListCodec<GraphQlTime, 87381>>(),
      field("blockNumber", &R::block_number).with<CappedListCodec<std::int64_t, 131072>>(),
      field("traceIndex", &R::trace_index).with<CappedListCodec<std::uint32_t, 262144>>(),
      field("callName", &R::call_name).with<CappedListCodec<std::string, 43690>>(),
      field("from", &R::from).with<CappedListCodec<std::string, 43690>>(),
      field("data", &R::data).with<CappedListCodec<JsonObject, 43690>>());
};

KVQ_SERIAL_RECORD_READ_WRITE(kvq::market_data::GQlUniswapV3PoolCallsTimeseries)
