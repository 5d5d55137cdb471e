#pragma once
// What a simulator's build lends each protocol factory: the time settings and the
// shared state under construction. Factories take it back from the configuration
// layer's `FactoryContext` with `as<BuildStepContext>()`.
#include "kvq/config/protocol_factory.hpp"
#include "kvq/engine/shared_state.hpp"
#include "kvq/sim/simulation_time.hpp"

namespace kvq::engine {

class BuildStepContext final : public config::FactoryContext {
 public:
  BuildStepContext(const sim::SimulationTime& time, BuilderSharedState& state) : time_(&time), state_(&state) {}

  const sim::SimulationTime& time() const { return *time_; }
  BuilderSharedState& state() const { return *state_; }

 private:
  const sim::SimulationTime* time_;
  BuilderSharedState* state_;
};

}  // namespace kvq::engine
