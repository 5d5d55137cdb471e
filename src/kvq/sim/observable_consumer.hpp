#pragma once
// A transaction generator that needs metrics observed before it runs: it prepares its
// conditions once against the sealed parameters, then tells the engine before each
// block which fields it needs and which block it wants next.
#include "kvq/sim/engine_context.hpp"
#include "kvq/sim/error_report.hpp"
#include "kvq/sim/simulation_time.hpp"

namespace kvq::sim {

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
};

}  // namespace kvq::sim
