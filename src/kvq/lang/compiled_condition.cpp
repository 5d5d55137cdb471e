/*
 * Compiles a condition tree into a flat list of nodes that refer to each other by index, then
 * evaluates that list. The constructor recurses through the tree, adding operands before the node
 * that uses them and putting literals, fields, errors, calls and chains in side tables. What
 * cannot be resolved becomes a failing node instead of a failed compilation. `evaluate` first
 * tries to compare two values in place and otherwise starts a `Run`, which walks from the root and
 * holds that evaluation's error, so the program itself stays unchanged.
 */
#include "kvq/lang/compiled_condition.hpp"

#include <fmt/format.h>

#include <utility>
#include <variant>

#include "kvq/base/panic.hpp"
#include "kvq/lang/detail/evaluation_steps.hpp"
#include "kvq/lang/detail/tree_operands.hpp"
#include "kvq/lang/evaluate.hpp"
#include "kvq/lang/vector_functions.hpp"

namespace kvq::lang {

using decimal::Decimal;

namespace {

template <class T>
constexpr std::size_t alternative = 0;
template <std::size_t I>
constexpr std::size_t alternative<NumExpr::Binary<I>> = I;

}  // namespace

// Returns a position and not a pointer, because `nodes_` may reallocate while the rest of the tree
// is compiled. Operands are added first, so a node refers only to smaller indices.
std::uint32_t CompiledCondition::add(Node node) {
  nodes_.push_back(node);
  return static_cast<std::uint32_t>(nodes_.size() - 1);
}

// Defers an error to evaluation, where it is raised only if the node is reached. In an "and" of a
// false constant and an unresolved name, the chain stops at the constant and the result is false,
// not the error.
std::uint32_t CompiledCondition::fail(LangError error) {
  errors_.push_back(std::move(error));
  return add({Op::Fail, 0, 0, static_cast<std::uint32_t>(errors_.size() - 1)});
}

std::uint32_t CompiledCondition::field_index(const fields::SimulationField& field) {
  fields_.push_back(field);
  return static_cast<std::uint32_t>(fields_.size() - 1);
}

std::uint32_t CompiledCondition::compile(const NumExpr& expr, std::uint32_t depth) {
  // A subtree past the limit becomes one failing leaf and is not descended into, which bounds the
  // recursion here and in `Run` alike.
  if (depth >= kMaxEvalDepth) return fail(LangError(std::string(kEvalNestedTooDeeply)));
  return std::visit(
      [&]<class N>(const N& node) -> std::uint32_t {
        if constexpr (std::is_same_v<N, NumExpr::Literal>) {
          literals_.push_back(node.value);
          return add({Op::Literal, 0, 0, static_cast<std::uint32_t>(literals_.size() - 1)});
        } else if constexpr (std::is_same_v<N, NumExpr::Identifier>) {
          if (const auto* field = std::get_if<Identifier::Field>(&node.id.value)) {
            if (detail::is_global_field(field->field)) return add({Op::Elapsed});
            return add({Op::Field, 0, 0, field_index(field->field)});
          }
          // Conditions have no local variables.
          if (const auto* local = std::get_if<Identifier::Local>(&node.id.value))
            return fail(LangError(fmt::format("Undefined local variable '{}", local->name)));
          return fail(detail::unresolved_name(std::get<Identifier::Unchecked>(node.id.value).raw));
        } else if constexpr (std::is_same_v<N, NumExpr::Call>) {
          Call call;
          // Arguments are compiled into a local record first, since a nested call appends to
          // `calls_` itself: in f(g(1)), g takes index 0 and f index 1.
          for (const NumExpr& arg : node.args) call.args.push_back(compile(arg, depth + 1));
          call.depth = depth + 1;
          // Finding nothing is no error yet, as the custom functions are known only at evaluation.
          // A built-in function of this name and argument count wins over a custom one, because
          // `Run::call` tests it first.
          if (auto scalar = lookup_scalar_function(node.name, node.args.size())) call.built_in = *scalar;
          call.name = node.name;
          calls_.push_back(std::move(call));
          return add({Op::Call, 0, 0, static_cast<std::uint32_t>(calls_.size() - 1)});
        } else if constexpr (std::is_same_v<N, NumExpr::Aggregation>) {
          Aggregation aggregation{std::unexpected(LangError("")), std::nullopt, std::unexpected(LangError("")),
                                  node.window};
          if (auto metric = lookup_metric_function(node.name))
            aggregation.metric = *metric;
          else
            aggregation.metric = std::unexpected(LangError(metric.error().message()));
          // Only a one-argument function around the series sets `element`; otherwise it stays
          // empty and `Run::aggregate` passes a null function.
          if (const auto* call = std::get_if<VecExpr::Call1>(&node.series.node)) {
            auto element = lookup_vector_function(call->name, 1);
            aggregation.element = element ? std::expected<ScalarFunction, LangError>(*element)
                                          : std::unexpected(LangError(element.error().message()));
          }
          if (auto field = detail::series_field(node.series))
            aggregation.field = field_index(**field);
          else
            aggregation.field = std::unexpected(std::move(field.error()));
          aggregations_.push_back(std::move(aggregation));
          return add({Op::Aggregate, 0, 0, static_cast<std::uint32_t>(aggregations_.size() - 1)});
        } else {
          // Must follow the order of the binary alternatives, whose positions start at 2:
          // `Binary<2>` gives ops[0], Add, and `Binary<6>` gives ops[4], Pow.
          constexpr Op ops[] = {Op::Add, Op::Sub, Op::Mul, Op::Div, Op::Pow};
          const std::uint32_t left = compile(*node.left, depth + 1);
          const std::uint32_t right = compile(*node.right, depth + 1);
          return add({ops[alternative<N> - 2], left, right});
        }
      },
      expr.node);
}

template <class Logic>
void CompiledCondition::chain(const BoolExpr& expr, std::uint32_t depth, std::vector<std::uint32_t>& out) {
  const Logic& node = std::get<Logic>(expr.node);
  // Only left nesting is flattened, and operands keep their depth in the tree. For ((a and b) and
  // c) at depth 0, a and b are compiled at depth 2 and c at depth 1, giving the list a, b, c. At
  // the limit the left side goes to `compile`, which puts the nesting error first in the list. A
  // right operand with the same operator becomes a chain of its own.
  if (std::holds_alternative<Logic>(node.left->node) && depth + 1 < kMaxEvalDepth)
    chain<Logic>(*node.left, depth + 1, out);
  else
    out.push_back(compile(*node.left, depth + 1));
  out.push_back(compile(*node.right, depth + 1));
}

std::uint32_t CompiledCondition::compile(const BoolExpr& expr, std::uint32_t depth) {
  if (depth >= kMaxEvalDepth) return fail(LangError(std::string(kEvalNestedTooDeeply)));
  return std::visit(
      [&]<class N>(const N& node) -> std::uint32_t {
        if constexpr (std::is_same_v<N, BoolExpr::Literal>) {
          return add({Op::Constant, 0, 0, node.value ? 1u : 0u});
        } else if constexpr (std::is_same_v<N, BoolExpr::Not>) {
          return add({Op::Not, compile(*node.operand, depth + 1)});
        } else if constexpr (std::is_same_v<N, BoolExpr::And> || std::is_same_v<N, BoolExpr::Or>) {
          std::vector<std::uint32_t> operands;
          chain<N>(expr, depth, operands);
          chains_.push_back(std::move(operands));
          const Op op = std::is_same_v<N, BoolExpr::And> ? Op::All : Op::Any;
          return add({op, 0, 0, static_cast<std::uint32_t>(chains_.size() - 1)});
        } else {
          const std::uint32_t left = compile(*node.left, depth + 1);
          const std::uint32_t right = compile(*node.right, depth + 1);
          // Indexed by variant position, so the six comparisons must stay the first alternatives
          // of `BoolExpr`, in this order.
          constexpr Op ops[] = {Op::Eq, Op::Ne, Op::Lt, Op::Le, Op::Gt, Op::Ge};
          return add({ops[expr.node.index()], left, right});
        }
      },
      expr.node);
}

CompiledCondition::CompiledCondition(const BoolExpr& tree) { root_ = compile(tree, 0); }

// Null is not an error: the caller falls back to `Run::num`, which asks the context through
// `field_value` and can report a failure. The pointer may refer to the context's value, so it must
// not be kept beyond the evaluation.
const Decimal* CompiledCondition::at_hand(std::uint32_t at, const EvalContext& context) const {
  const Node& node = nodes_[at];
  if (node.op == Op::Literal) return &literals_[node.index];
  if (node.op == Op::Field) return context.recorded_value(fields_[node.index]);
  return nullptr;
}

bool CompiledCondition::holds(Op op, const Decimal& a, const Decimal& b) {
  switch (op) {
    case Op::Eq: return detail::compare<BoolExpr::Eq>(a, b);
    case Op::Ne: return detail::compare<BoolExpr::Ne>(a, b);
    case Op::Lt: return detail::compare<BoolExpr::Lt>(a, b);
    case Op::Le: return detail::compare<BoolExpr::Le>(a, b);
    case Op::Gt: return detail::compare<BoolExpr::Gt>(a, b);
    case Op::Ge: return detail::compare<BoolExpr::Ge>(a, b);
    default: panic("a comparison where the condition program has another node");
  }
}

// One evaluation. The levels the tree walk would have open are known per node
// when compiling: a node past the nesting limit is compiled as that error, and a
// custom function's body starts as deep as it would in the tree walk.
class CompiledCondition::Run {
 public:
  Run(const CompiledCondition& program, const CustomFunctions& functions, const EvalContext& context)
      : program_(program), functions_(functions), context_(context) {}

  // Call once, with the result of `boolean`, since the stored error is moved out. The panic guards
  // the rule that whoever returns an empty optional has stored an error through `fail` or passes
  // on an operand's failure.
  std::expected<bool, LangError> finish(std::optional<bool> out) {
    if (out) return *out;
    if (!error_) panic("evaluation ended without a value or an error");
    return std::unexpected(std::move(*error_));
  }

  std::optional<bool> boolean(std::uint32_t at) {
    const Node& node = program_.nodes_[at];
    switch (node.op) {
      case Op::Eq:
      case Op::Ne:
      case Op::Lt:
      case Op::Le:
      case Op::Gt:
      case Op::Ge:
        return operands<bool>(node, [op = node.op](const Decimal& a, const Decimal& b) { return holds(op, a, b); });
      case Op::All:
        for (const std::uint32_t operand : program_.chains_[node.index]) {
          // One test covers both reasons to stop, an error and a deciding operand. With operands
          // true, false, c the loop returns false at the second and c is not evaluated, so an
          // error in c does not appear.
          const auto holds = boolean(operand);
          if (!holds || !*holds) return holds;
        }
        return true;
      case Op::Any:
        for (const std::uint32_t operand : program_.chains_[node.index]) {
          const auto holds = boolean(operand);
          if (!holds || *holds) return holds;
        }
        return false;
      case Op::Not: {
        const auto operand = boolean(node.left);
        // Tested apart from the value, because `!operand` alone would turn a failed operand into
        // true.
        if (!operand) return std::nullopt;
        return !*operand;
      }
      case Op::Constant: return node.index != 0;
      case Op::Fail: return fail(program_.errors_[node.index]);
      default: panic("a number where the condition program expects a condition");
    }
  }

  std::optional<Decimal> num(std::uint32_t at) {
    const Node& node = program_.nodes_[at];
    switch (node.op) {
      case Op::Literal: return program_.literals_[node.index];
      case Op::Elapsed: return Decimal::from_f64(context_.elapsed_years());
      case Op::Field: return take(context_.field_value(program_.fields_[node.index]));
      case Op::Fail: return fail(program_.errors_[node.index]);
      case Op::Add: return arithmetic<NumExpr::Add>(node);
      case Op::Sub: return arithmetic<NumExpr::Sub>(node);
      case Op::Mul: return arithmetic<NumExpr::Mul>(node);
      case Op::Div: return arithmetic<NumExpr::Div>(node);
      case Op::Pow: return arithmetic<NumExpr::Pow>(node);
      case Op::Call: return call(program_.calls_[node.index]);
      case Op::Aggregate: return aggregate(program_.aggregations_[node.index]);
      default: panic("a condition where the condition program expects a number");
    }
  }

 private:
  // One slot is enough because evaluation stops at the first failure, so no later error replaces
  // it. Returning nullopt lets callers of different result types fail in one statement.
  std::nullopt_t fail(LangError error) {
    error_ = std::move(error);
    return std::nullopt;
  }

  template <class T>
  std::optional<T> take(std::expected<T, LangError> result) {
    if (!result) return fail(std::move(result.error()));
    return std::move(*result);
  }

  // A number node's value, null on an error. A literal or a field recorded at the
  // block is read where it is kept; any other value is computed into `computed`.
  const Decimal* operand(std::uint32_t at, std::optional<Decimal>& computed) {
    if (const Decimal* value = program_.at_hand(at, context_)) return value;
    computed = num(at);
    return computed ? &*computed : nullptr;
  }

  // The node's two operands, left first, applied to `apply` unless one fails.
  template <class T, class Apply>
  std::optional<T> operands(const Node& node, Apply apply) {
    // The computed values live in this frame so that the pointers into them stay valid until
    // `apply` has run.
    std::optional<Decimal> left_computed;
    const Decimal* left = operand(node.left, left_computed);
    if (left == nullptr) return std::nullopt;
    std::optional<Decimal> right_computed;
    const Decimal* right = operand(node.right, right_computed);
    if (right == nullptr) return std::nullopt;
    return apply(*left, *right);
  }

  template <class Op>
  std::optional<Decimal> arithmetic(const Node& node) {
    return operands<Decimal>(node, [](const Decimal& a, const Decimal& b) { return detail::arithmetic<Op>(a, b); });
  }

  // Arguments are evaluated left to right before a custom function is looked for, so a failing
  // argument is reported ahead of an undefined function.
  std::optional<Decimal> call(const Call& call) {
    std::vector<Decimal> arguments;
    arguments.reserve(call.args.size());
    for (const std::uint32_t arg : call.args) {
      const auto value = num(arg);
      if (!value) return std::nullopt;
      arguments.push_back(*value);
    }
    if (call.built_in) return apply_scalar_function(*call.built_in, arguments);
    // Looked up in the functions given to this evaluation. The body starts at the depth stored
    // when compiling, so its nesting counts on from the call.
    if (const CustomFunction* custom = find_custom_function(functions_, call.name, arguments.size()))
      return take(detail::call_custom_at_depth(*custom, arguments, functions_, context_, call.depth));
    return fail(LangError(fmt::format("Undefined function {} (with {} arguments)", call.name, arguments.size())));
  }

  std::optional<Decimal> aggregate(const Aggregation& aggregation) {
    if (!aggregation.metric) return fail(aggregation.metric.error());
    if (aggregation.element && !*aggregation.element) return fail(aggregation.element->error());
    if (!aggregation.field) return fail(aggregation.field.error());
    const ScalarFunction* element = aggregation.element ? &**aggregation.element : nullptr;
    return take(detail::aggregate(*aggregation.metric, element, program_.fields_[*aggregation.field],
                                  aggregation.window, context_));
  }

  const CompiledCondition& program_;
  const CustomFunctions& functions_;
  const EvalContext& context_;
  std::optional<LangError> error_;
};

std::expected<bool, LangError> CompiledCondition::evaluate(const CustomFunctions& functions,
                                                           const EvalContext& context) const {
  // Most conditions compare two values already at hand, which needs no run.
  const Node& root = nodes_[root_];
  // For x < 5 with x recorded, both pointers are found and the comparison is returned directly. If
  // either is null, nothing is decided yet and the run below starts again from the root, which is
  // also where errors arise.
  if (is_comparison(root.op))
    if (const Decimal* left = at_hand(root.left, context))
      if (const Decimal* right = at_hand(root.right, context)) return holds(root.op, *left, *right);
  Run run(*this, functions, context);
  return run.finish(run.boolean(root_));
}

}  // namespace kvq::lang
