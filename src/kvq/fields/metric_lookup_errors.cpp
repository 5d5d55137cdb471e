/*
 * Builds the messages for a metric that is missing or too old, naming the field through the
 * registry where possible.
 */
#include "kvq/fields/metric_lookup_errors.hpp"

#include <fmt/format.h>

namespace kvq::fields {

namespace {
std::string name_of(const SimulatorRegistry& registry, const SimulationField& field) {
  // A failed lookup is dropped on purpose: the debug text takes its place, so building the message
  // does not fail with a second error that hides the first.
  auto name = registry.field_name(field);
  return name ? std::move(*name) : field.field()->debug_text();
}
}  // namespace

std::string missing_metric_message(const SimulatorRegistry& registry, const SimulationField& field) {
  return fmt::format("Metric name {} does not exist in simulation", name_of(registry, field));
}

std::string stale_metric_message(const SimulatorRegistry& registry, const SimulationField& field,
                                 std::uint64_t asked_block, std::uint64_t last_block) {
  return fmt::format("No metric {} available in block BlockNumber({}), last available in block BlockNumber({})",
                     name_of(registry, field), asked_block, last_block);
}

}  // namespace kvq::fields
