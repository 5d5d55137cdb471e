#pragma once
// Test trees with their names bound without the checking pass: condition texts
// whose names become local variables (when listed) or fields of a registry.
#include <set>
#include <string>
#include <string_view>

#include "kvq/fields/simulation_field.hpp"
#include "kvq/fields/simulator_registry.hpp"
#include "kvq/lang/syntax_tree.hpp"

namespace kvq::lang::testing {

// The field a name resolves to; fails the test when it does not.
fields::SimulationField field_of(const fields::SimulatorRegistry& registry, std::string_view name);

BoolExpr bound_condition(std::string_view text, const fields::SimulatorRegistry& registry,
                         const std::set<std::string>& locals = {});

// The left side of `text = 0`.
NumExpr bound_number(std::string_view text, const fields::SimulatorRegistry& registry,
                     const std::set<std::string>& locals = {});

}  // namespace kvq::lang::testing
