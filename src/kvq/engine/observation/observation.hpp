#pragma once
// Observing simulator fields at a block. Fields are grouped by the protocol they
// belong to; each group is observed from the sources the simulator maps its protocol
// to (a generator, a protocol of the shared state), base fields from no source at
// all: aggregation targets are sums of other observed fields. Collecting everything
// asks every observable protocol and generator for all it offers instead.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kvq/engine/observation/observable_source.hpp"
#include "kvq/engine/observation/observation_memo.hpp"
#include "kvq/engine/observation/step_observations.hpp"
#include "kvq/engine/state/shared_state.hpp"
#include "kvq/fields/observed_values.hpp"
#include "kvq/revertible/insertion_map.hpp"
#include "kvq/sim/error_report.hpp"
#include "kvq/sim/observable.hpp"
#include "kvq/sim/simulation_time.hpp"
#include "kvq/sim/tx_generator.hpp"

namespace kvq::engine {

// For each protocol id met in field names, the sources observed for its fields.
using ObservableMapping = revertible::InsertionMap<core::IdentifierOrAddr, std::vector<ObservableSource>>;
// Each aggregation target with the fields summed into it, in their order.
using Aggregations = revertible::InsertionMap<fields::SimulationField, std::vector<fields::SimulationField>>;
// Required fields by protocol id; base fields under no id.
using GroupedFields = revertible::InsertionMap<std::optional<core::IdentifierOrAddr>, fields::FieldSet>;

// A grouping of required fields and the stamp it was made with. Groupings made apart
// never share a stamp and a grouping cannot change, so what is worked out once for a
// stamp holds for every copy of the grouping that carries it.
class RequiredGroups {
 public:
  RequiredGroups() = default;  // no groups
  explicit RequiredGroups(GroupedFields groups);

  const GroupedFields& groups() const noexcept { return groups_; }
  std::uint64_t stamp() const noexcept { return stamp_; }

 private:
  GroupedFields groups_;
  std::uint64_t stamp_ = 0;  // shared by every grouping without groups
};

// What an observation reads of a simulator.
struct ObservationScope {
  const sim::SimulationTime& time;
  std::span<sim::TxGeneratorPtr> generators;
  const ObservableMapping& observable_mapping;
  const Aggregations& aggregations;
  SharedState& shared_state;
  // Where observing keeps its plans; none: every step works them out.
  ObservationMemo* memo = nullptr;
};

void extend_required(fields::FieldSet& required, std::span<const fields::SimulationField> fields);
// The positions in `aggregations` of the targets `required` holds, in table order:
// one lookup per required field rather than one per target.
std::vector<std::size_t> required_targets(const Aggregations& aggregations, const fields::FieldSet& required);
RequiredGroups group_by_protocol(const fields::FieldSet& required);

// The values one source gives for `selection` at `block`. A generator position past
// the list, or a protocol id missing from the shared state, stops the run; a source
// that is not observable is an error naming it.
sim::Result<fields::ObservedValues> observe_source(ObservationScope& scope, const sim::ObservationSelection& selection,
                                                   std::uint64_t block, const ObservableSource& source);

// The grouped fields observed at `block`, then the aggregation targets that some
// group holds. The first error ends the observation. With a memo, where each group's
// sources and the targets lie is worked out once for the grouping's stamp.
sim::Result<StepObservations> observe_required(ObservationScope& scope, const RequiredGroups& required,
                                               std::uint64_t block);

// Everything every observable protocol (shared-state order) and generator (list
// order) offers at `block`, then every aggregation target. A field reported twice must
// carry equal values: "metric {} is defined twice with values {} and {}".
sim::Result<StepObservations> collect_all_observables(ObservationScope& scope, std::uint64_t block);

// `value`, or "expected metric {} which does not exist" naming `field` as the
// parameters' registry writes it.
sim::Result<const decimal::Decimal*> check_metric_exists(const decimal::Decimal* value,
                                                         const lang::SealedParameters& parameters,
                                                         const fields::SimulationField& field);

// The sources of `target`, or "expected {} to exist as aggregation target".
sim::Result<const std::vector<fields::SimulationField>*> check_aggregation_target(
    const std::vector<fields::SimulationField>* sources, const fields::SimulationField& target);

}  // namespace kvq::engine
