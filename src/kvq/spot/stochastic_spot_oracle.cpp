/*
 * Names the members of StochasticSpotOracle that go into a document and has the macro define the
 * codec's read and write.
 */
#include "kvq/spot/stochastic_spot_oracle.hpp"

#include "kvq/market_data/engine_access/handle_codecs.hpp"
#include "kvq/serial/record.hpp"
#include "kvq/spot/process_codec.hpp"

// Stands before the macro because a specialization must be declared before its first use.
template <>
struct kvq::serial::Description<kvq::spot::StochasticSpotOracle> {
  using T = kvq::spot::StochasticSpotOracle;
  static constexpr auto value =
      record<T>("StochasticSpotOracle", field("info", &T::info), field("runtime", &T::runtime),
                field("process", &T::process), field("normal_process", &T::normal_process));
};

KVQ_SERIAL_RECORD_READ_WRITE(kvq::spot::StochasticSpotOracle)
