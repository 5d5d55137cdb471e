/*
 * Describes the two-column block answer for serialization, each column with its own entry type and
 * cap.
 */
#include "kvq/market_data/queries/blocks/blocks_twin.hpp"

#include "kvq/market_data/rows/row_values.hpp"
#include "kvq/serial/record.hpp"

template <>
struct kvq::serial::Description<kvq::market_data::GQlBlocksFromInterval> {
  using R = kvq::market_data::GQlBlocksFromInterval;
  // Each column reserves room ahead for at most 1 MiB worth of its entries.
  template <class T, std::size_t Cap>
  using Column = kvq::market_data::CappedListCodec<T, Cap>;
  // The caps follow from 1 MiB: 1,048,576 / 8 is 131,072 numbers, and 1,048,576 / 12 rounds down
  // to 87,381 times.
  static constexpr auto value =
      record<R>("GQlBlocksFromInterval", field("number", &R::number).with<Column<std::int64_t, 131072>>(),
                field("timestamp", &R::timestamp).with<Column<kvq::market_data::GraphQlTime, 87381>>());
};

KVQ_SERIAL_RECORD_READ_WRITE(kvq::market_data::GQlBlocksFromInterval)
