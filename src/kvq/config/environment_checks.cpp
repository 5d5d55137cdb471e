/*
 * Picks the form the environment holds and passes its keyed maps to the shared collection check,
 * which appends to the caller's report.
 */
#include "kvq/config/environment_checks.hpp"

#include "kvq/core/keyed_collection.hpp"

namespace kvq::config {

void validate_environment(const SimulationOrBacktestEnvironment& environment, const core::PathProvider& parent,
                          core::ValidationReport& report) {
  if (const auto* simulation = std::get_if<SimulationEnv>(&environment)) {
    core::validate_keyed_collection_into(simulation->protocols_to_simulate, parent, "protocols_to_simulate", report);
    return;
  }
  // With two alternatives, a failed get_if leaves only BackTestEnv; a third one would make this
  // std::get throw.
  const auto& backtest = std::get<BackTestEnv>(environment);
  core::validate_keyed_collection_into(backtest.protocols_to_replay, parent, "protocols_to_replay", report);
  core::validate_keyed_collection_into(backtest.token_addresses, parent, "token_addresses", report);
}

}  // namespace kvq::config
