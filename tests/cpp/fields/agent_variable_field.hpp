#pragma once
// An agent's custom variable as a field ("<agent>.variables.<name>"): the plainest
// field there is, for tests and benchmarks that only need distinct fields.
#include <string>
#include <string_view>

#include "kvq/fields/agent_variable.hpp"
#include "kvq/fields/simulation_field.hpp"

namespace kvq::fields::testing {

inline SimulationField agent_variable_field(std::string_view agent, std::string_view name) {
  return AgentProtocolField{DynField::make<AgentVariable>(*core::Identifier::create(name)),
                            *core::IdentifierOrAddr::from_str("variables"), core::ArcStr(std::string(agent))};
}

}  // namespace kvq::fields::testing
