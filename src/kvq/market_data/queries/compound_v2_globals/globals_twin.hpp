#pragma once
// The column-wise GraphQL twin of the Compound v2 globals series.
#include <string>
#include <vector>

#include "kvq/market_data/rows/graphql_time.hpp"
#include "kvq/serial/codec.hpp"

namespace kvq::market_data {

struct GQlCompoundV2GlobalsTimeseries {
  std::vector<GraphQlTime> timestamp;
  std::vector<std::string> close_factor;           // decimal texts
  std::vector<std::string> liquidation_incentive;  // decimal texts
  friend bool operator==(const GQlCompoundV2GlobalsTimeseries&, const GQlCompoundV2GlobalsTimeseries&) = default;
};

}  // namespace kvq::market_data

template <>
struct kvq::serial::Codec<kvq::market_data::GQlCompoundV2GlobalsTimeseries>
    : kvq::serial::DeclaredRecord<kvq::market_data::GQlCompoundV2GlobalsTimeseries> {};
