#pragma once
// A stochastic price source: the process that moves once per processed block,
// the generator it draws its noise from, the pool or pair it stands for, and the
// simulator runtime it was built on.
#include "kvq/market_data/engine_access/simulator_runtime.hpp"
#include "kvq/serial/codec.hpp"
#include "kvq/spot/normal_process.hpp"
#include "kvq/spot/pool_description.hpp"
#include "kvq/spot/stochastic_process.hpp"

namespace kvq::spot {

struct StochasticSpotOracle {
  SpotPoolInfo info;
  market_data::StateRuntime runtime;
  StochasticProcess process;
  NormalProcess normal_process;
  // Never saved: whether a price not above 0 has been logged (once per source, at the
  // first block that draws one; a restored source logs its next one again).
  bool told_not_above_zero = false;
};

}  // namespace kvq::spot

// {"info", "runtime": "StateRuntime", "process", "normal_process"}; reading binds
// the runtime to the process's own.
template <>
struct kvq::serial::Codec<kvq::spot::StochasticSpotOracle>
    : kvq::serial::DeclaredRecord<kvq::spot::StochasticSpotOracle> {};
