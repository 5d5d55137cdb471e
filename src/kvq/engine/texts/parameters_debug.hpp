#pragma once
// Debug texts of the parameters and their field registry, as the shared state's
// debug text shows them: the type name and its fields in braces.
#include <string>

#include "kvq/lang/parameters.hpp"

namespace kvq::engine {

std::string debug_string(const lang::SealedParameters& parameters);
std::string debug_string(const lang::Parameters& parameters);
std::string debug_string(const fields::SimulatorRegistry& registry);

}  // namespace kvq::engine
