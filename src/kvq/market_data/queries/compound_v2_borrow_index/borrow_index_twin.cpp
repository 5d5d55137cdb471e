/*
 * Ties the members of the GraphQL borrow index answer to the service's camel-case keys, so that
 * the generated codec can read and write it as a record.
 */
#include "kvq/market_data/queries/compound_v2_borrow_index/borrow_index_twin.hpp"

#include "kvq/serial/record.hpp"

template <>
struct kvq::serial::Description<kvq::market_data::GQlCompoundV2MarketBorrowIndex> {
  using R = kvq::market_data::GQlCompoundV2MarketBorrowIndex;
  static constexpr auto value =
      record<R>("GQlCompoundV2MarketBorrowIndex", field("timestamp", &R::timestamp),
                field("blockNumber", &R::block_number), field("borrowIndex", &R::borrow_index));
};

KVQ_SERIAL_RECORD_READ_WRITE(kvq::market_data::GQlCompoundV2MarketBorrowIndex)
