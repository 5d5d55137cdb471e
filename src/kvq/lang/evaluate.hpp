#pragma once
// Evaluation of checked trees at one block. Numbers are optional decimals: an
// absent value flows through arithmetic, a failed decimal operation gives absent
// instead of an error, and a comparison with an absent side is false (except
// "not equal", which is true). Errors (a missing observation, an unknown
// function, a custom function without a return ...) end the whole evaluation.
//
// Trees and custom function bodies read from saved documents are evaluated too,
// so a name the checking pass would have refused is an error here, never a stop;
// custom functions may call themselves, up to kMaxCustomCallDepth nested calls,
// and nesting deeper than kMaxEvalDepth is refused before the stack runs out.
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "kvq/decimal/decimal.hpp"
#include "kvq/lang/custom_function.hpp"
#include "kvq/lang/custom_function_table.hpp"
#include "kvq/lang/eval_context.hpp"
#include "kvq/lang/lang_error.hpp"
#include "kvq/lang/syntax_tree.hpp"

namespace kvq::lang {

// Local variables of one evaluation: name -> value (absent allowed).
using Locals = std::unordered_map<std::string, decimal::Decimal>;

// Continue (no value) or Return with its value, which may be absent.
struct StatementOutcome {
  std::optional<decimal::Decimal> returned;
};

inline constexpr std::size_t kMaxCustomCallDepth = 256;
inline constexpr std::size_t kMaxEvalDepth = 2048;
inline constexpr std::string_view kRecursionTooDeep = "custom function recursion too deep";
inline constexpr std::string_view kEvalNestedTooDeeply = "expression nested too deeply to evaluate";

std::expected<decimal::Decimal, LangError> eval_num_expr(const NumExpr& expr, const CustomFunctions& functions,
                                                         const EvalContext& context, Locals& locals);

std::expected<bool, LangError> eval_bool_expr(const BoolExpr& expr, const CustomFunctions& functions,
                                              const EvalContext& context, Locals& locals);

std::expected<StatementOutcome, LangError> eval_statements(const Statement& statement, const CustomFunctions& functions,
                                                           const EvalContext& context, Locals& locals);

// Binds the arguments to the parameter names in a fresh set of locals and runs
// the statements until one returns: "Invalid number of parameter for `{}`;
// found {}, expected {}" on an arity mismatch, "No return on path" when none does.
std::expected<decimal::Decimal, LangError> eval_custom_function(const CustomFunction& function,
                                                                std::span<const decimal::Decimal> arguments,
                                                                const CustomFunctions& functions,
                                                                const EvalContext& context);

}  // namespace kvq::lang
