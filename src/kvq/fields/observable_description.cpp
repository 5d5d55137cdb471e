/*
 * Builds the agents' declaration by parsing constant texts against the registry, stopping at the
 * first that fails.
 */
#include "kvq/fields/observable_description.hpp"

#include <array>
#include <string_view>

#include "kvq/base/try.hpp"

namespace kvq::fields {

namespace {
constexpr std::array<std::string_view, 3> kScopes{"all", "common", "variables"};
constexpr std::array<std::string_view, 2> kTargets{"*.all.total_fees", "*.all.total_holding"};
// The side right of the arrow is also listed in kTargets, so the sum has a declared target to go
// to.
constexpr std::array<std::string_view, 1> kOutputs{"*.all.net_position -> *.all.total_holding"};
}  // namespace

std::expected<ObservableDescription, ErrorChain> core_observables_description(const SimulatorRegistry& registry) {
  ObservableDescription out;
  for (std::string_view scope : kScopes) {
    auto id = core::IdentifierOrAddr::from_str(scope);
    // Returning here discards the partly filled description, so a caller gets either all three
    // lists or an error.
    if (!id) return std::unexpected(ErrorChain::of(id.error()));
    out.protocol_ids.push_back(std::move(*id));
  }
  out.aggregation_targets = KVQ_TRY(read_aggregation_fields(kTargets, registry));
  out.aggregation_outputs = KVQ_TRY(read_aggregation_field_mappings(kOutputs, registry));
  return out;
}

}  // namespace kvq::fields
