#pragma once
// What a simulator's build lends each protocol factory: the time settings, the shared
// state under construction and the build's market-data lookups (shared with the spot
// sources and the wallets, so each call is made once per build). Factories take it
// back from the configuration layer's `FactoryContext` with `as<BuildStepContext>()`.
#include "kvq/config/protocol_factory.hpp"
#include "kvq/engine/state/shared_state.hpp"
#include "kvq/market_data/engine_access/build_lookups.hpp"
#include "kvq/sim/simulation_time.hpp"

namespace kvq::engine {

class BuildStepContext final : public config::FactoryContext {
 public:
  BuildStepContext(const sim::SimulationTime& time, BuilderSharedState& state, market_data::BuildLookups& lookups)
      : time_(&time), state_(&state), lookups_(&lookups) {}

  const sim::SimulationTime& time() const { return *time_; }
  BuilderSharedState& state() const { return *state_; }
  market_data::BuildLookups& lookups() const { return *lookups_; }

 private:
  const sim::SimulationTime* time_;
  BuilderSharedState* state_;
  market_data::BuildLookups* lookups_;
};

}  // namespace kvq::engine
