#include "kvq/engine/builder/simulator_from_document.hpp"

#include <utility>

#include "kvq/config/document_checks.hpp"
#include "kvq/engine/builder/simulator_build.hpp"

namespace kvq::engine {

std::expected<Simulator, BuildRefusal> build_simulator(const config::ConfigVersion& config, BuilderInputs inputs) {
  using Stage = BuildRefusal::Stage;
  if (const core::ValidationReport findings = config::validate(config); !findings.empty())
    return std::unexpected(BuildRefusal{Stage::Preparation, sim::ErrorReport::msg(findings.to_string())});
  auto prepared = prepare(config, std::move(inputs));
  if (!prepared) return std::unexpected(BuildRefusal{Stage::Preparation, std::move(prepared.error())});
  auto simulator = from_builder(*std::move(prepared));
  if (!simulator) return std::unexpected(BuildRefusal{Stage::Assembly, std::move(simulator.error())});
  return *std::move(simulator);
}

}  // namespace kvq::engine
