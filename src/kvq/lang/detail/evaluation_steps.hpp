#pragma once
// Internal: the steps both evaluators of checked trees share (the tree walker
// for expressions and custom function bodies, and compiled conditions), so that
// both give the same values and the same errors in the same order.
#include <cstddef>
#include <expected>
#include <span>
#include <type_traits>

#include "kvq/decimal/decimal.hpp"
#include "kvq/decimal/decimal_math.hpp"
#include "kvq/fields/simulation_field.hpp"
#include "kvq/lang/custom_function.hpp"
#include "kvq/lang/custom_function_table.hpp"
#include "kvq/lang/eval_context.hpp"
#include "kvq/lang/lang_error.hpp"
#include "kvq/lang/metric_functions.hpp"
#include "kvq/lang/scalar_functions.hpp"
#include "kvq/lang/syntax_tree.hpp"

namespace kvq::lang::detail {

// Absent in, absent out; otherwise the checked decimal operation.
template <class Op>
decimal::Decimal arithmetic(const decimal::Decimal& a, const decimal::Decimal& b) {
  if (a.is_nan() || b.is_nan()) return decimal::Decimal::nan();
  if constexpr (std::is_same_v<Op, NumExpr::Add>) {
    return a + b;
  } else if constexpr (std::is_same_v<Op, NumExpr::Sub>) {
    return a - b;
  } else if constexpr (std::is_same_v<Op, NumExpr::Mul>) {
    return a * b;
  } else if constexpr (std::is_same_v<Op, NumExpr::Div>) {
    return a / b;
  } else {
    static_assert(std::is_same_v<Op, NumExpr::Pow>);
    return decimal::pow(a, b);
  }
}

// Absent compares false, except for "not equal".
template <class Op>
bool compare(const decimal::Decimal& a, const decimal::Decimal& b) {
  if constexpr (std::is_same_v<Op, BoolExpr::Eq>) {
    return a == b;
  } else if constexpr (std::is_same_v<Op, BoolExpr::Ne>) {
    return !(a == b);
  } else if constexpr (std::is_same_v<Op, BoolExpr::Lt>) {
    return a < b;
  } else if constexpr (std::is_same_v<Op, BoolExpr::Le>) {
    return a <= b;
  } else if constexpr (std::is_same_v<Op, BoolExpr::Gt>) {
    return a > b;
  } else {
    static_assert(std::is_same_v<Op, BoolExpr::Ge>);
    return a >= b;
  }
}

// An aggregation once its functions and its field are known: the field's
// history (each value mapped through `element` when there is one), resampled
// daily when the metric asks, cut to the window, then the metric.
std::expected<decimal::Decimal, LangError> aggregate(const MetricFunction& metric, const ScalarFunction* element,
                                                     const fields::SimulationField& field, const Window& window,
                                                     const EvalContext& context);

// A custom function called from an expression evaluated `depth` levels deep,
// with no custom call around it: the nesting limit counts those levels.
std::expected<decimal::Decimal, LangError> call_custom_at_depth(const CustomFunction& function,
                                                                std::span<const decimal::Decimal> arguments,
                                                                const CustomFunctions& functions,
                                                                const EvalContext& context, std::size_t depth);

}  // namespace kvq::lang::detail
