#pragma once
// Aggregation fields: "(*.)?<protocol>.<metric>(:{<options>})?" names a metric of
// one protocol or, with the leading "*", an agent metric of that protocol taken
// for every agent; "a -> b" declares that field a feeds field b. Both are
// resolved against the field registry.
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kvq/base/error_chain.hpp"
#include "kvq/core/composed_identifier.hpp"
#include "kvq/core/identifier.hpp"
#include "kvq/fields/field.hpp"
#include "kvq/fields/simulator_registry.hpp"

namespace kvq::fields {

struct AggregationField {
  core::IdentifierOrAddr protocol;  // the component as written, not the registered key
  DynField field;
  bool all_agents = false;  // an agent metric taken for every agent
  friend bool operator==(const AggregationField&, const AggregationField&) = default;
};

struct AggregationFieldMapping {
  AggregationField from;
  AggregationField to;
  friend bool operator==(const AggregationFieldMapping&, const AggregationFieldMapping&) = default;
};

// Errors of the registry lookup and of the field parsers come through unchanged,
// with their causes.
std::expected<AggregationField, ErrorChain> resolve_aggregation_field(const core::ComposedIdentifier& name,
                                                                      const SimulatorRegistry& registry);
std::expected<AggregationField, ErrorChain> read_aggregation_field(std::string_view text,
                                                                   const SimulatorRegistry& registry);
// The left side is resolved first.
std::expected<AggregationFieldMapping, ErrorChain> read_aggregation_field_mapping(std::string_view text,
                                                                                  const SimulatorRegistry& registry);

// Each text in order; the first error ends the reading.
std::expected<std::vector<AggregationField>, ErrorChain> read_aggregation_fields(
    std::span<const std::string_view> texts, const SimulatorRegistry& registry);
std::expected<std::vector<AggregationField>, ErrorChain> read_aggregation_fields(std::span<const std::string> texts,
                                                                                 const SimulatorRegistry& registry);
std::expected<std::vector<AggregationFieldMapping>, ErrorChain> read_aggregation_field_mappings(
    std::span<const std::string_view> texts, const SimulatorRegistry& registry);
std::expected<std::vector<AggregationFieldMapping>, ErrorChain> read_aggregation_field_mappings(
    std::span<const std::string> texts, const SimulatorRegistry& registry);

}  // namespace kvq::fields
