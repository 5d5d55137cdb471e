#pragma once
// The GraphQL answer of the block query: the blocks as two parallel columns under the
// root field `blocksFromInterval`. The query pairs the columns into
// rows, refusing columns of unequal length.
#include <cstdint>
#include <vector>

#include "kvq/market_data/rows/graphql_time.hpp"
#include "kvq/market_data/transport/graphql_envelope.hpp"
#include "kvq/serial/codec.hpp"

namespace kvq::market_data {

struct GQlBlocksFromInterval {
  std::vector<std::int64_t> number;
  std::vector<GraphQlTime> timestamp;
  friend bool operator==(const GQlBlocksFromInterval&, const GQlBlocksFromInterval&) = default;
};

using BlocksFromIntervalData = GraphQlData<"blocksFromInterval", GQlBlocksFromInterval>;

}  // namespace kvq::market_data

template <>
struct kvq::serial::Codec<kvq::market_data::GQlBlocksFromInterval>
    : kvq::serial::DeclaredRecord<kvq::market_data::GQlBlocksFromInterval> {};
