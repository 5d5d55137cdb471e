/*
 * Describes a block for serialization as a record of two fields, the number in its default form
 * and the timestamp through a codec of its own.
 */
#include "kvq/market_data/queries/blocks/block_info_row.hpp"

#include "kvq/serial/record.hpp"

template <>
struct kvq::serial::Description<kvq::market_data::BlockInfo> {
  using R = kvq::market_data::BlockInfo;
  static constexpr auto value = record<R>("BlockInfo", field("number", &R::number),
                                          field("timestamp", &R::timestamp).with<kvq::market_data::TimestampCodec>());
};

KVQ_SERIAL_RECORD_READ_WRITE(kvq::market_data::BlockInfo)
