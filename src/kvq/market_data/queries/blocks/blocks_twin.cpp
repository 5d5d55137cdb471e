#include "kvq/market_data/queries/blocks/blocks_twin.hpp"

#include "kvq/serial/record.hpp"

template <>
struct kvq::serial::Description<kvq::market_data::GQlBlocksFromInterval> {
  using R = kvq::market_data::GQlBlocksFromInterval;
  static constexpr auto value =
      record<R>("GQlBlocksFromInterval", field("number", &R::number), field("timestamp", &R::timestamp));
};

KVQ_SERIAL_RECORD_READ_WRITE(kvq::market_data::GQlBlocksFromInterval)
