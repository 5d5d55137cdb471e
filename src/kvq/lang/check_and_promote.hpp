#pragma once
// The checking pass: binds every written name of a parsed tree, in place, to a
// local variable or to a simulator field of the sealed parameters, and checks
// that every call names a scalar or custom function of that arity and every
// aggregation a metric function over a field. It stops at the first problem
// (depth first, left to right; a call's arguments before the call itself); the
// caller then discards the half-bound tree.
#include <expected>

#include "kvq/lang/evaluate.hpp"
#include "kvq/lang/field_parse_error.hpp"
#include "kvq/lang/lang_error.hpp"
#include "kvq/lang/parameters.hpp"
#include "kvq/lang/syntax_tree.hpp"

namespace kvq::lang {

inline constexpr std::string_view kLocalInAggregation =
    "Local identifier not supported; Vec is required for aggregation";

class CheckAndPromote {
 public:
  // Both are borrowed for the pass; only the scope's names are read.
  CheckAndPromote(const SealedParameters& parameters, const Locals& scope) : parameters_(&parameters), scope_(&scope) {}

  // A name of the scope without options becomes that local (hiding any field of
  // the name); anything else is resolved as a field name, failing with the field
  // error in the context "'{name}' starting at position {byte offset}". The
  // identifier must still be unbound.
  static std::expected<Identifier, ContextualFieldParseError> promote_identifier(const SealedParameters& parameters,
                                                                                 const Locals& scope,
                                                                                 const Identifier& id);

  std::expected<void, LangError> visit_num_identifier(NumExpr& node, const Identifier& id) const;
  // The series of an aggregation must be a field: a local fails with kLocalInAggregation.
  std::expected<void, LangError> visit_vec_identifier(VecExpr& series, const Identifier& id) const;
  // "Undefined function {} (with {} arguments)" unless a scalar function, or
  // failing that a custom function, takes exactly that many arguments.
  std::expected<void, LangError> check_call(const NumExpr::Call& call) const;
  // "Undefined metric function '{}'" for a name the metric table lacks.
  static std::expected<void, LangError> check_aggregation(const NumExpr::Aggregation& aggregation);

 private:
  const SealedParameters* parameters_;
  const Locals* scope_;
};

std::expected<void, LangError> traverse_mut_bool_expr(BoolExpr& expr, const CheckAndPromote& visitor);
std::expected<void, LangError> traverse_mut_num_expr(NumExpr& expr, const CheckAndPromote& visitor);

}  // namespace kvq::lang
