#pragma once
// The requirements of a block kept from one block to the next. In a steady run the
// same events fall due block after block, so the required fields, the windows and
// their grouping by protocol come out the same every time: they are worked out again
// only when what they follow from changes — the fields the due events read, the
// conditions read over windows (an event dropped or moved changes these), or the
// parameters. The generators' wishes for the next block are always asked afresh. A
// consumer that cannot list its inputs (a script) makes every block work them out in
// full. The aggregation table is fixed once the simulator is built.
#include <memory>
#include <optional>
#include <vector>

#include "kvq/engine/observation/observation.hpp"
#include "kvq/engine/run/run_step.hpp"
#include "kvq/lang/parameters.hpp"
#include "kvq/sim/observable_consumer.hpp"

namespace kvq::engine {

struct BlockNeeds {
  Requirements requirements;
  RequiredGroups grouped;  // `requirements.required` by protocol
};

class RequirementsMemo {
 public:
  // The needs at the reading's block, as `required_fields` and `group_by_protocol`
  // give them, with the same errors. The result lives until the next call.
  sim::Result<const BlockNeeds*> at(std::span<sim::TxGeneratorPtr> generators, const Aggregations& aggregations,
                                    const lang::SealedParameters& parameters, const sim::ClockReading& clock);

 private:
  // Lists the consumers' inputs into `inputs_`; none when a consumer cannot list its
  // own, otherwise the earliest wish.
  std::optional<sim::NextBlock> list_inputs(std::span<sim::TxGeneratorPtr> generators, const sim::ClockReading& clock);
  bool same_inputs(const lang::SealedParameters& parameters) const;
  void keep_inputs(const lang::SealedParameters& parameters);

  BlockNeeds needs_;
  sim::RequirementsInputs inputs_;  // this block's, reused
  // What `needs_` followed from; none when it cannot be reused.
  struct Kept {
    std::vector<fields::SimulationField> fields;
    std::vector<std::shared_ptr<const lang::InitializedCondition>> windowed;  // held so none is reused
    lang::SealedParameters parameters;
  };
  std::optional<Kept> kept_;
};

}  // namespace kvq::engine
