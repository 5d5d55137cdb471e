#pragma once
// The debug text of a simulation field, as engine errors name fields:
// `ProtocolField { field: …, protocol: Identifier("pool") }`.
#include <string>

#include "kvq/fields/simulation_field.hpp"

namespace kvq::engine {

std::string debug_string(const fields::SimulationField& field);

}  // namespace kvq::engine
