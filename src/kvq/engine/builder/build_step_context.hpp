#pragma once
// What a simulator's build lends each protocol factory: the time settings, the shared
// state under construction, the build's market-data lookups (shared with the spot
// sources and the wallets, so each call is made once per build) and the document's
// warnings. Factories take it
// back from the configuration layer's `FactoryContext` with `as<BuildStepContext>()`.
#include "kvq/config/protocol_factory.hpp"
#include "kvq/engine/builder/document_warnings.hpp"
#include "kvq/engine/state/shared_state.hpp"
#include "kvq/market_data/engine_access/build_lookups.hpp"
#include "kvq/sim/simulation_time.hpp"

namespace kvq::engine {

class BuildStepContext final : public config::FactoryContext {
 public:
  BuildStepContext(const sim::SimulationTime& time, BuilderSharedState& state, market_data::BuildLookups& lookups,
                   DocumentWarnings& warnings)
      : time_(&time), state_(&state), lookups_(&lookups), warnings_(&warnings) {}

  const sim::SimulationTime& time() const { return *time_; }
  BuilderSharedState& state() const { return *state_; }
  market_data::BuildLookups& lookups() const { return *lookups_; }
  DocumentWarnings& warnings() const { return *warnings_; }

 private:
  const sim::SimulationTime* time_;
  BuilderSharedState* state_;
  market_data::BuildLookups* lookups_;
  DocumentWarnings* warnings_;
};

}  // namespace kvq::engine
