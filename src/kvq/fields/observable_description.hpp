#pragma once
// What an observable declares to the engine: the scopes whose fields it answers
// for, the aggregation targets it owns (filled by the engine's sums), and the
// outputs whose values the engine adds into those targets.
#include <expected>
#include <vector>

#include "kvq/base/error_chain.hpp"
#include "kvq/core/identifier.hpp"
#include "kvq/fields/aggregation_field.hpp"

namespace kvq::fields {

class ObservableDescription {
 public:
  std::vector<core::IdentifierOrAddr> protocol_ids;
  std::vector<AggregationField> aggregation_targets;
  std::vector<AggregationFieldMapping> aggregation_outputs;
};

// The agents' own declaration: the scopes "all", "common" and "variables"; the
// per-agent totals under "all" (total fees, total holding) as targets; and the
// agent's net position feeding its total holding, into which each pool adds its
// own net position and fees.
std::expected<ObservableDescription, ErrorChain> core_observables_description(const SimulatorRegistry& registry);

}  // namespace kvq::fields
