#pragma once
// A small simulation to evaluate against: the parameters of the sealed world
// (pool, compound_v2, alice), a simulated clock starting at block 1000, and a
// hand-written observation history.
#include <cstdint>
#include <string_view>
#include <vector>

#include "kvq/fields/simulator_registry.hpp"
#include "kvq/lang/eval_context.hpp"
#include "kvq/sim/simulation_time.hpp"
#include "lang/bound_tree.hpp"
#include "lang/sealed_world.hpp"

namespace kvq::lang::testing {

inline constexpr std::uint64_t kStart = 1000;
inline constexpr std::uint64_t kBlocksPerDay = 7200;  // 12-second blocks

struct EvalWorld {
  Parameters parameters = world_parameters();
  sim::SimulationTime time{kStart, std::nullopt, sim::SimulationBlockProvider{}};
  FieldHistory history;

  // Appends an observation of the named field ("NaN" for an absent value).
  void observe(std::string_view name, std::uint64_t block, std::string_view value);
  const fields::SimulatorRegistry& registry() const { return parameters.registry(); }
  EvalContext at(std::uint64_t block) const { return EvalContext(time, block, registry(), history); }
};

}  // namespace kvq::lang::testing
