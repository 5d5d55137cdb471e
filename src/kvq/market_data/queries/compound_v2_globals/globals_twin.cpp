/*
 * Ties the three parallel lists of the GraphQL globals answer to the service's camel-case keys;
 * their lengths are not compared here but when rows are built.
 */
#include "kvq/market_data/queries/compound_v2_globals/globals_twin.hpp"

#include "kvq/serial/record.hpp"

template <>
struct kvq::serial::Description<kvq::market_data::GQlCompoundV2GlobalsTimeseries> {
  using R = kvq::market_data::GQlCompoundV2GlobalsTimeseries;
  static constexpr auto value =
      record<R>("GQlCompoundV2GlobalsTimeseries", field("timestamp", &R::timestamp),
                field("closeFactor", &R::close_factor), field("liquidationIncentive", &R::liquidation_incentive));
};

KVQ_SERIAL_RECORD_READ_WRITE(kvq::market_data::GQlCompoundV2GlobalsTimeseries)
