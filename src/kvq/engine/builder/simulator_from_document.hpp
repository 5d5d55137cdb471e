#pragma once
// The one way from a configuration document to a runnable simulator, the product's:
// the document checked, then prepared (clock, agents, the world with its spot
// sources), then its protocols built and the simulator assembled. The Python
// builder, the tests and the benchmarks all build through it, so what they run is
// what the product would.
#include <cstdint>
#include <expected>

#include "kvq/config/config_file.hpp"
#include "kvq/engine/builder/build_preparation.hpp"
#include "kvq/engine/run/simulator.hpp"
#include "kvq/sim/error_report.hpp"

namespace kvq::engine {

// Why a document gave no simulator, and where the build stopped.
struct BuildRefusal {
  enum class Stage : std::uint8_t {
    Preparation,  // the document's findings, its clock, agents, world or spot sources
    Assembly,     // its protocols' build or the simulator's assembly
  };
  Stage stage;
  sim::ErrorReport report;
};

// A document with findings is refused with them, one a line, before anything is
// read; then `prepare`, then `from_builder`.
std::expected<Simulator, BuildRefusal> build_simulator(const config::ConfigVersion& config, BuilderInputs inputs);

}  // namespace kvq::engine
