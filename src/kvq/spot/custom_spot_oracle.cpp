/*
 * Declares the saved form of a custom price path as a record of two keys and generates its reader
 * and writer from that declaration.
 */
#include "kvq/spot/custom_spot_oracle.hpp"

#include "kvq/core/text_codecs.hpp"
#include "kvq/serial/record.hpp"

template <>
struct kvq::serial::Description<kvq::spot::CustomSpotOracle> {
  using T = kvq::spot::CustomSpotOracle;
  static constexpr auto value =
      record<T>("CustomSpotOracle", field("tokens", &T::tokens), field("spots_data", &T::spots_data));
};

KVQ_SERIAL_RECORD_READ_WRITE(kvq::spot::CustomSpotOracle)
