#include "kvq/engine/builder/simulator_from_document.hpp"

#include <memory>
#include <utility>

#include "kvq/config/document_checks.hpp"
#include "kvq/engine/builder/document_actions.hpp"
#include "kvq/engine/builder/simulator_build.hpp"

namespace kvq::engine {

std::expected<Simulator, BuildRefusal> build_simulator(const config::ConfigVersion& config, BuilderInputs inputs) {
  using Stage = BuildRefusal::Stage;
  // A refused document still gives the warnings of what the build read before the
  // refusal, so that fixing the refusal brings no mistake to light that was there.
  const std::shared_ptr<DocumentWarnings> warnings =
      inputs.warnings ? inputs.warnings : std::make_shared<DocumentWarnings>();
  inputs.warnings = warnings;
  if (const core::ValidationReport findings = config::validate(config); !findings.empty()) {
    warn_of_document(config, inputs.factories, *warnings);
    warn_of_unbuilt_actions(config, *warnings);
    return std::unexpected(BuildRefusal{Stage::Preparation, sim::ErrorReport::msg(findings.to_string())});
  }
  auto prepared = prepare(config, std::move(inputs));
  if (!prepared) {
    warn_of_unbuilt_actions(config, *warnings);
    return std::unexpected(BuildRefusal{Stage::Preparation, std::move(prepared.error())});
  }
  auto simulator = from_builder(*std::move(prepared));
  if (!simulator) return std::unexpected(BuildRefusal{Stage::Assembly, std::move(simulator.error())});
  return *std::move(simulator);
}

}  // namespace kvq::engine
