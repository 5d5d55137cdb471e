#pragma once
// Test trees with their names bound, without the checking pass: a registry with
// a Uniswap v3 pool "pool", a Compound v2 market "compound_v2" and agent alice,
// and condition texts whose names become local variables (when listed) or
// fields of that registry.
#include <set>
#include <string>
#include <string_view>

#include "kvq/fields/simulation_field.hpp"
#include "kvq/fields/simulator_registry.hpp"
#include "kvq/lang/syntax_tree.hpp"

namespace kvq::lang::testing {

fields::SimulatorRegistry test_registry();

// The field a name resolves to; fails the test when it does not.
fields::SimulationField field_of(const fields::SimulatorRegistry& registry, std::string_view name);

BoolExpr bound_condition(std::string_view text, const fields::SimulatorRegistry& registry,
                         const std::set<std::string>& locals = {});

// The left side of `text = 0`.
NumExpr bound_number(std::string_view text, const fields::SimulatorRegistry& registry,
                     const std::set<std::string>& locals = {});

}  // namespace kvq::lang::testing
