#pragma once
// Preparing a simulator's build from a configuration document: the clock, the
// agents with their wallets, the world under construction with its spot sources and
// the run's output settings, then the queued steps that build the document's
// protocols; and the registration of built protocols, each under its id with its
// initial state. Every market-data read of the build goes through one set of
// lookups, so each call is made once.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "kvq/config/config_file.hpp"
#include "kvq/config/protocol_factory.hpp"
#include "kvq/engine/agents/core_observables.hpp"
#include "kvq/engine/builder/document_warnings.hpp"
#include "kvq/engine/state/shared_state.hpp"
#include "kvq/market_data/engine_access/build_lookups.hpp"
#include "kvq/sim/block_source.hpp"
#include "kvq/sim/error_report.hpp"
#include "kvq/sim/simulation_time.hpp"
#include "kvq/wallet/token_metadata_fetch.hpp"

namespace kvq::engine {

// What a build step gives: protocols and generators, in the order built.
using BuildStepOutput = config::FactoryOutput;
// Run once with the time settings and the world under construction.
using BuildStep =
    std::move_only_function<sim::Result<BuildStepOutput>(const sim::SimulationTime&, BuilderSharedState&)>;

// What the builder holds besides the document.
struct BuilderInputs {
  std::vector<std::shared_ptr<const config::ProtocolFactory>> factories;  // a later one with a taken id replaces it
  // Where the run's market data comes from: the real blocks of a historical clock,
  // the wallets' tokens, the spot sources, the pools, and the client the run keeps.
  market_data::DataSourceProvider market_data = &market_data::TessarulDataSource::from_process;
  // Stand-ins for the real blocks a historical clock reads and for the token metadata
  // of the agents' wallets; none: `market_data`'s.
  std::shared_ptr<sim::BlockSource> blocks = nullptr;
  std::shared_ptr<wallet::TokenInfoLookup> tokens = nullptr;
  // Where the document's warnings are kept for the caller; none: they are logged only.
  std::shared_ptr<DocumentWarnings> warnings = nullptr;
};

struct PreparedBuild {
  sim::SimulationTime time;
  std::optional<CoreObservables> agents;  // none when the document lists no agent
  BuilderSharedState shared_state;
  std::uint64_t observe_all_interval = 0;
  bool collect_all_observables = true;
  std::vector<BuildStep> steps{};  // in the order to run
  // The document built from, for the checks that need its protocols built; none: the
  // agents' actions are taken as they are.
  std::shared_ptr<const config::ConfigVersion> document = nullptr;
  // The document's warnings so far; the assembly adds its own.
  std::shared_ptr<DocumentWarnings> warnings = std::make_shared<DocumentWarnings>();
};

// A run's observation interval when the document sets none: about a hundred
// observations over the run (|stop − start| ÷ 100, at least 1); 100 without a stop.
std::uint64_t default_observation_interval(const sim::SimulationTime& time);

// The clock from the document's period; then the agents (when listed), the address
// book and the world over it, its oracle configured from the common section
// (mandatory tokens, numeraire; back-test or simulation execution by the
// environment) with the sources of the spot section; the settings from the common
// section (interval, collect-all flag, true when absent); and one queued step
// building the document's protocols through `inputs.factories`. The document is
// taken as checked (`config::validate`). The first error ends the preparation; an
// empty period, no observation and timed events outside the period are warnings
// (`inputs.warnings`).
sim::Result<PreparedBuild> prepare(const config::ConfigVersion& config, BuilderInputs inputs);

// The warnings that need only the document and the builder's factories: the spot
// entries' (a kind written wrong or settings that do not read, noise that reaches 0)
// and the factories against the environment's entries. `prepare` gives them after the
// common section's; a document refused before it, with its refusal.
void warn_of_document(const config::ConfigVersion& config,
                      std::span<const std::shared_ptr<const config::ProtocolFactory>> factories,
                      DocumentWarnings& warnings);

// Every environment entry, in document order, through the factory its key names
// ("Expected protocol kind {} which does not exist"), each factory lent the time
// settings, the world under construction, the build's market-data lookups and the
// document's warnings.
sim::Result<BuildStepOutput> build_protocols(const config::ConfigVersion& config, const config::FactoryIndex& factories,
                                             const sim::SimulationTime& time, BuilderSharedState& state,
                                             market_data::BuildLookups& lookups, DocumentWarnings& warnings);

// Each protocol under its id with its initial state, in order. A taken id fails with
// "Protocol {} already exists"; that protocol and the later ones are dropped, the
// earlier ones stay registered.
sim::Result<void> register_protocols(BuilderSharedState& state, std::vector<sim::ProtocolPtr> protocols);

}  // namespace kvq::engine
