#pragma once
// Internal: what the evaluator and the field collection both ask of a tree's
// names. Trees from conditions are checked, but custom function bodies come from
// saved documents unchecked, so both report names the check would have refused
// as errors instead of trusting them.
#include <expected>

#include "kvq/core/raw_identifier.hpp"
#include "kvq/fields/simulation_field.hpp"
#include "kvq/lang/lang_error.hpp"
#include "kvq/lang/syntax_tree.hpp"

namespace kvq::lang::detail {

// "Unresolved name '{}'": a name never bound to a field or a local variable.
LangError unresolved_name(const core::RawIdentifier& raw);

// The field whose history an aggregation reads; a local variable or an
// unresolved name there is an error.
std::expected<const fields::SimulationField*, LangError> series_field(const VecExpr& series);

// current_time or last_update: values of the clock, never recorded.
bool is_global_field(const fields::SimulationField& field);

}  // namespace kvq::lang::detail
