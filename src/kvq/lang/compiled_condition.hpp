#pragma once
// A condition tree compiled once into a flat program for its evaluation at every
// due event: names are resolved to the fields they read, built-in functions to
// the functions themselves, and whatever the tree walk would refuse (an unbound
// name, an unknown function) to the error it would give, raised at the same point
// of the evaluation. Evaluating it reads no text and looks nothing up by name,
// except a call that names no built-in function, which looks for the custom
// function of the parameters it is evaluated with. Its values and errors, and the
// order in which errors win, are those of `eval_bool_expr` on the tree.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "kvq/decimal/decimal.hpp"
#include "kvq/fields/simulation_field.hpp"
#include "kvq/lang/custom_function_table.hpp"
#include "kvq/lang/eval_context.hpp"
#include "kvq/lang/lang_error.hpp"
#include "kvq/lang/metric_functions.hpp"
#include "kvq/lang/scalar_functions.hpp"
#include "kvq/lang/syntax_tree.hpp"

namespace kvq::lang {

class CompiledCondition {
 public:
  explicit CompiledCondition(const BoolExpr& tree);

  std::expected<bool, LangError> evaluate(const CustomFunctions& functions, const EvalContext& context) const;

 private:
  enum class Op : std::uint8_t {
    // numbers
    Literal,  // index: literals
    Elapsed,  // the clock's elapsed years
    Field,    // index: fields
    Fail,     // index: errors
    Add,      // left, right (Add to Pow)
    Sub,
    Mul,
    Div,
    Pow,
    Call,       // index: calls
    Aggregate,  // index: aggregations
    // conditions
    Eq,  // left, right: numbers (Eq to Ge)
    Ne,
    Lt,
    Le,
    Gt,
    Ge,
    All,       // index: chains; "and" nested to the left, its operands in order
    Any,       // index: chains; "or" likewise
    Not,       // left
    Constant,  // index: 0 or 1
  };
  struct Node {
    Op op;
    std::uint32_t left = 0;
    std::uint32_t right = 0;
    std::uint32_t index = 0;
  };
  struct Call {
    std::vector<std::uint32_t> args;         // nodes
    std::uint32_t depth = 0;                 // levels open around a custom function's body
    std::optional<ScalarFunction> built_in;  // else a custom function, looked up by name
    std::string name;
  };
  struct Aggregation {
    // The first of these errors that is set is the aggregation's error, as the
    // tree walk meets them: the metric, the element-wise function, the field.
    std::expected<MetricFunction, LangError> metric;
    std::optional<std::expected<ScalarFunction, LangError>> element;
    std::expected<std::uint32_t, LangError> field;  // index: fields
    Window window;
  };
  class Run;
  // The node's value where it already stands: a literal, or a field recorded at
  // the block; null for any other node and for a field without such a value.
  const decimal::Decimal* at_hand(std::uint32_t at, const EvalContext& context) const;
  static bool is_comparison(Op op) noexcept { return op >= Op::Eq && op <= Op::Ge; }
  // The comparison `op` (Eq to Ge) of `a` with `b`.
  static bool holds(Op op, const decimal::Decimal& a, const decimal::Decimal& b);
  std::uint32_t add(Node node);
  // `depth`: the levels the tree walk has open when it meets the node.
  std::uint32_t compile(const NumExpr& expr, std::uint32_t depth);
  std::uint32_t compile(const BoolExpr& expr, std::uint32_t depth);
  // The operands of `expr` and of the same operator nested on its left, in order.
  template <class Logic>
  void chain(const BoolExpr& expr, std::uint32_t depth, std::vector<std::uint32_t>& out);
  std::uint32_t field_index(const fields::SimulationField& field);
  std::uint32_t fail(LangError error);

  std::vector<Node> nodes_;
  std::uint32_t root_ = 0;
  std::vector<decimal::Decimal> literals_;
  // Each field object is read at a fixed address, which the history's memory of
  // recent lookups recognises.
  std::vector<fields::SimulationField> fields_;
  std::vector<LangError> errors_;
  std::vector<Call> calls_;
  std::vector<std::vector<std::uint32_t>> chains_;
  std::vector<Aggregation> aggregations_;
};

}  // namespace kvq::lang
