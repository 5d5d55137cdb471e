#pragma once
// The two failures of reading a field's value from the observed series, with the
// field named by its canonical text. A field the registry cannot name (one read
// from elsewhere) is named by its debug form instead, so the failure is still
// reported.
#include <cstdint>
#include <string>

#include "kvq/fields/simulation_field.hpp"
#include "kvq/fields/simulator_registry.hpp"

namespace kvq::fields {

// "Metric name {} does not exist in simulation": no series, or an empty one.
std::string missing_metric_message(const SimulatorRegistry& registry, const SimulationField& field);
// "No metric {} available in block BlockNumber({}), last available in block BlockNumber({})".
std::string stale_metric_message(const SimulatorRegistry& registry, const SimulationField& field,
                                 std::uint64_t asked_block, std::uint64_t last_block);

}  // namespace kvq::fields
