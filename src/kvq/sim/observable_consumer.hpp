#pragma once
// A transaction generator that needs metrics observed before it runs: it prepares its
// conditions once against the sealed parameters, then tells the engine before each
// block which fields it needs and which block it wants next.
#include <memory>
#include <vector>

#include "kvq/sim/engine_context.hpp"
#include "kvq/sim/error_report.hpp"
#include "kvq/sim/simulation_time.hpp"

namespace kvq::lang {
struct InitializedCondition;
}

namespace kvq::sim {

// What a consumer's requirements at a block follow from, listed without copying:
// the fields `required_observables` would add, in its order (repeats kept), and the
// conditions whose windows `add_series_windows` would add, in its order. Equal lists
// under the same parameters give the same requirements, so the engine keeps them.
struct RequirementsInputs {
  std::vector<const fields::SimulationField*> fields;
  std::vector<const std::shared_ptr<const lang::InitializedCondition>*> windowed;

  void clear() noexcept {
    fields.clear();
    windowed.clear();
  }
};

class ObservableConsumer {
 public:
  virtual ~ObservableConsumer() = default;

  virtual Result<void> initialize(const lang::SealedParameters& parameters) = 0;
  // Fills `required` with the fields to observe at the reading's block and returns
  // the block the consumer wants processed next.
  virtual Result<NextBlock> required_observables(const lang::SealedParameters& parameters, const ClockReading& clock,
                                                 fields::FieldSet& required) = 0;
  // Adds the windows over which the consumer's conditions aggregate fields: the run
  // then observes those fields at every processed block and keeps their history.
  virtual Result<void> add_series_windows(const lang::SealedParameters&, lang::SeriesWindows&) const { return {}; }

  // True when the consumer's requirements follow from its own state alone and
  // `list_requirements` lists them; a consumer whose needs come from elsewhere (a
  // script asked at every block) is always asked in full.
  virtual bool lists_requirements() const { return false; }
  // Appends to `inputs` what the requirements at the reading's block follow from
  // and returns the block the consumer wants next, as `required_observables` would.
  virtual NextBlock list_requirements(const ClockReading&, RequirementsInputs&) const { return std::nullopt; }
};

}  // namespace kvq::sim
