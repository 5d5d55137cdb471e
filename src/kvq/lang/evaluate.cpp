/*
 * Evaluates expression trees, statements and custom functions by recursive descent. Each entry
 * point builds a fresh Evaluator, runs one step and passes the outcome to finish, which pairs an
 * empty result with the stored error. num, boolean and statement pick the handler for a node's
 * kind, and the handlers call back into them, sharing the depth count, the error and, by
 * reference, the local variables. Aggregations go through detail::aggregate, which needs no
 * Evaluator, only the functions, the field and the context.
 */
#include "kvq/lang/evaluate.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <type_traits>
#include <utility>
#include <vector>

#include "kvq/base/panic.hpp"
#include "kvq/lang/detail/evaluation_steps.hpp"
#include "kvq/lang/detail/tree_operands.hpp"
#include "kvq/lang/metric_functions.hpp"
#include "kvq/lang/scalar_functions.hpp"
#include "kvq/lang/vector_functions.hpp"
#include "kvq/metrics/resample_timeseries.hpp"

namespace kvq::lang {

namespace {

using decimal::Decimal;
template <class T>
using Result = std::expected<T, LangError>;

Result<metrics::SingleTimeseries> series_error(const metrics::MetricsError& error) {
  return std::unexpected(LangError(error.message()));
}

// The points with begin <= instant <= end, keeping the series' sampling.
Result<metrics::SingleTimeseries> slice_window(const metrics::SingleTimeseries& series, metrics::Instant begin,
                                               metrics::Instant end) {
  const auto stamps = series.timestamps();
  const auto values = series.value_data();
  // Binary searches, so the instants must be ascending. With points at 1, 2, 3 and 5 and a window
  // from 2 to 4, first is 1 and last is 3, which keeps the points at 2 and 3.
  const auto first = static_cast<std::size_t>(std::ranges::lower_bound(stamps, begin) - stamps.begin());
  const auto last = static_cast<std::size_t>(std::ranges::upper_bound(stamps, end) - stamps.begin());
  // A window that ends before it begins can put last below first, and the unsigned difference
  // would wrap to a huge count. From 5 to 1 over the same points, first is 3 and last is 1, so the
  // count is 0 and the cut is empty.
  const std::size_t count = last > first ? last - first : 0;
  auto cut =
      metrics::SingleTimeseries::create({stamps.begin() + first, stamps.begin() + first + count},
                                        {values.begin() + first, values.begin() + first + count}, series.sampling());
  if (!cut) return series_error(cut.error());
  return std::move(*cut);
}

// An element-wise function over a series' values, as decimals and back.
Result<metrics::SingleTimeseries> map_series(const metrics::SingleTimeseries& series, const ScalarFunction& function) {
  // A single argument column holding the whole series, so the function is applied to all points in
  // one call.
  std::vector<std::vector<Decimal>> argument(1);
  argument[0].reserve(series.len());
  for (const double v : series.value_data()) argument[0].push_back(Decimal::from_f64(v));
  const auto mapped = apply_vector_function(function, argument, 1);
  std::vector<double> values;
  values.reserve(mapped.size());
  for (const Decimal& d : mapped) values.push_back(d.to_f64());
  const auto stamps = series.timestamps();
  // The mapped values take over the old instants by position, so the function has to give one
  // result per point, in order.
  auto built = metrics::SingleTimeseries::create({stamps.begin(), stamps.end()}, std::move(values), series.sampling());
  if (!built) return series_error(built.error());
  return std::move(*built);
}

// One evaluation: the inputs every step reads, how deep it has gone, and the
// error that ended it. Steps give no value once the error is set, so the hot
// path passes small optionals instead of whole error values.
class Evaluator {
 public:
  // An empty Out means that error_ is set. Each step that gets one returns at once, without
  // evaluating anything further.
  template <class T>
  using Out = std::optional<T>;

  // The references are kept, so both must outlive the evaluator. A nonzero depth counts levels the
  // caller has already used against the same limit.
  Evaluator(const CustomFunctions& functions, const EvalContext& context, std::size_t depth = 0)
      : functions_(functions), context_(context), depth_(depth) {}

  // The outcome of a whole evaluation: the value, or the error that ended it.
  template <class T>
  Result<T> finish(Out<T> out) {
    if (out) return std::move(*out);
    // Reaching this means a step returned empty without going through fail, a broken invariant
    // here rather than bad input.
    if (!error_) panic("evaluation ended without a value or an error");
    // The error is moved out, so an evaluator serves one evaluation and finish is called once.
    return std::unexpected(std::move(*error_));
  }

  // The limit is tested before the level is counted, so a refused node leaves the count unchanged.
  // A sum of two literals needs two levels: one for the sum and one for whichever literal is being
  // read. The bound keeps deep trees from exhausting the call stack.
  Out<Decimal> num(const NumExpr& expr, Locals& locals) {
    if (depth_ >= kMaxEvalDepth) return fail(LangError(std::string(kEvalNestedTooDeeply)));
    const Level level(depth_);
    return std::visit([&](const auto& node) { return num_node(node, locals); }, expr.node);
  }

  Out<bool> boolean(const BoolExpr& expr, Locals& locals) {
    if (depth_ >= kMaxEvalDepth) return fail(LangError(std::string(kEvalNestedTooDeeply)));
    const Level level(depth_);
    return std::visit([&](const auto& node) { return bool_node(node, locals); }, expr.node);
  }

  // Statements draw on the same depth as expressions, so a return of a literal takes two levels,
  // and nested branches add one each.
  Out<StatementOutcome> statement(const Statement& stmt, Locals& locals) {
    if (depth_ >= kMaxEvalDepth) return fail(LangError(std::string(kEvalNestedTooDeeply)));
    const Level level(depth_);
    return std::visit([&](const auto& node) { return statement_node(node, locals); }, stmt.node);
  }

  Out<Decimal> call_custom(const CustomFunction& function, std::span<const Decimal> arguments) {
    // Calls made inside expressions were already matched by parameter count, so this test matters
    // for callers that pass a function directly. It also protects run_body, which indexes the
    // parameter names by argument position.
    if (arguments.size() != function.args.size())
      return fail(LangError(fmt::format("Invalid number of parameter for `{}`; found {}, expected {}", function.name,
                                        arguments.size(), function.args.size())));
    // A second limit beside the depth: it counts custom calls open at once, while depth_ keeps
    // growing across them. Whichever is reached first ends a runaway recursion, each with its own
    // message.
    if (calls_ >= kMaxCustomCallDepth) return fail(LangError(std::string(kRecursionTooDeep)));
    ++calls_;
    auto result = run_body(function, arguments);
    // Lowered after a failure as well as after a value, so the count covers only open calls.
    --calls_;
    return result;
  }

 private:
  // Counts one level of nesting while it lives.
  class Level {
   public:
    // Holds a reference to the evaluator's own counter. Copying is deleted because a copy's
    // destructor would lower the count a second time.
    explicit Level(std::size_t& depth) : depth_(depth) { ++depth_; }
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;
    ~Level() { --depth_; }

   private:
    std::size_t& depth_;
  };

  // Returns nullopt so that a step of any result type can write `return fail(...)`. It overwrites
  // whatever is stored; the first error survives because steps stop as soon as one fails.
  std::nullopt_t fail(LangError error) {
    error_ = std::move(error);
    return std::nullopt;
  }

  // The value of a step that reports its own error value.
  template <class T>
  Out<T> take(std::expected<T, LangError> result) {
    if (!result) return fail(std::move(result.error()));
    return std::move(*result);
  }

  Out<Decimal> run_body(const CustomFunction& function, std::span<const Decimal> arguments) {
    // Every call starts with its own variables, so a body sees its parameters and its own
    // assignments but nothing of its caller's. If a parameter name occurs twice, the later
    // argument wins.
    Locals locals;
    for (std::size_t i = 0; i < arguments.size(); ++i) locals.insert_or_assign(function.args[i], arguments[i]);
    for (const Statement& stmt : function.statements) {
      auto outcome = statement(stmt, locals);
      if (!outcome) return std::nullopt;
      // `returned` is itself an optional: it is filled even when the function returns an absent
      // decimal, so such a return still ends the body.
      if (outcome->returned) return outcome->returned;
    }
    // Reached when no executed statement returned, which includes an empty body and an `if` whose
    // taken branch only assigns.
    return fail(LangError("No return on path"));
  }

  // --- numbers

  Out<Decimal> num_node(const NumExpr::Literal& node, Locals&) { return node.value; }

  Out<Decimal> num_node(const NumExpr::Identifier& node, Locals& locals) {
    if (const auto* field = std::get_if<Identifier::Field>(&node.id.value)) {
      // Clock fields have no history to look up; both of them read as the years elapsed at the
      // context's block.
      if (detail::is_global_field(field->field)) return Decimal::from_f64(context_.elapsed_years());
      return take(context_.field_value(field->field));
    }
    if (const auto* local = std::get_if<Identifier::Local>(&node.id.value)) {
      // Bindings are made as statements run, so a variable assigned only in a branch that was not
      // taken is undefined here.
      const auto it = locals.find(local->name);
      if (it == locals.end()) return fail(LangError(fmt::format("Undefined local variable '{}", local->name)));
      return it->second;
    }
    return fail(detail::unresolved_name(std::get<Identifier::Unchecked>(node.id.value).raw));
  }

  // Both operands of an operator or a comparison, left first.
  template <class Node>
  Out<std::pair<Decimal, Decimal>> operands(const Node& node, Locals& locals) {
    // The order decides which error is reported: when both sides would fail, the left one's error
    // is kept and the right side is never evaluated.
    const auto left = num(*node.left, locals);
    if (!left) return std::nullopt;
    const auto right = num(*node.right, locals);
    if (!right) return std::nullopt;
    return std::pair{*left, *right};
  }

  template <std::size_t Index>
  Out<Decimal> num_node(const NumExpr::Binary<Index>& node, Locals& locals) {
    const auto both = operands(node, locals);
    if (!both) return std::nullopt;
    return detail::arithmetic<NumExpr::Binary<Index>>(both->first, both->second);
  }

  Out<Decimal> num_node(const NumExpr::Call& node, Locals& locals) {
    std::vector<Decimal> arguments;
    arguments.reserve(node.args.size());
    // Arguments are evaluated before the name is looked up, so a failing argument is reported
    // ahead of an undefined function.
    for (const NumExpr& arg : node.args) {
      const auto value = num(arg, locals);
      if (!value) return std::nullopt;
      arguments.push_back(*value);
    }
    // Built-in functions come first, so a custom function with the same name and number of
    // arguments as a built-in one is never reached from an expression. The caller's variables are
    // not passed on to a custom function.
    if (auto scalar = lookup_scalar_function(node.name, arguments.size()))
      return apply_scalar_function(*scalar, arguments);
    if (const CustomFunction* custom = find_custom_function(functions_, node.name, arguments.size()))
      return call_custom(*custom, arguments);
    return fail(LangError(fmt::format("Undefined function {} (with {} arguments)", node.name, arguments.size())));
  }

  Out<Decimal> num_node(const NumExpr::Aggregation& node, Locals&) {
    auto function = lookup_metric_function(node.name);
    if (!function) return fail(LangError(function.error().message()));
    // Stays empty when the series is a plain field. Otherwise it holds the element-wise function
    // in this frame, and aggregate borrows it by pointer for the length of the call.
    std::optional<ScalarFunction> element;
    if (const auto* call = std::get_if<VecExpr::Call1>(&node.series.node)) {
      auto found = lookup_vector_function(call->name, 1);
      if (!found) return fail(LangError(found.error().message()));
      element = *found;
    }
    // Both function names are resolved before the field, and the field before any data is read, so
    // errors appear in that order.
    auto field = detail::series_field(node.series);
    if (!field) return fail(std::move(field.error()));
    return take(detail::aggregate(*function, element ? &*element : nullptr, **field, node.window, context_));
  }

  // --- conditions

  template <std::size_t Index>
  Out<bool> bool_node(const BoolExpr::Compare<Index>& node, Locals& locals) {
    const auto both = operands(node, locals);
    if (!both) return std::nullopt;
    return detail::compare<BoolExpr::Compare<Index>>(both->first, both->second);
  }

  Out<bool> bool_node(const BoolExpr::And& node, Locals& locals) {
    const auto left = boolean(*node.left, locals);
    // An error and a false left side are both passed on unchanged, and the right side is skipped.
    // A right side naming a field never observed therefore does no harm after a false left side,
    // but is an error after a true one.
    if (!left || !*left) return left;
    return boolean(*node.right, locals);
  }

  Out<bool> bool_node(const BoolExpr::Or& node, Locals& locals) {
    const auto left = boolean(*node.left, locals);
    // The mirror case: a true left side settles the result, and errors on the right stay unseen.
    if (!left || *left) return left;
    return boolean(*node.right, locals);
  }

  Out<bool> bool_node(const BoolExpr::Not& node, Locals& locals) {
    const auto operand = boolean(*node.operand, locals);
    if (!operand) return std::nullopt;
    // Negates the value inside the optional; `!operand` would only test whether there is one.
    return !*operand;
  }

  Out<bool> bool_node(const BoolExpr::Literal& node, Locals&) { return node.value; }

  // --- statements

  Out<StatementOutcome> statement_node(const Statement::Assign& node, Locals& locals) {
    // The value is computed before the name is bound, so assigning x + 1 to x reads the old x: 2
    // becomes 3.
    const auto value = num(*node.value, locals);
    if (!value) return std::nullopt;
    locals.insert_or_assign(node.name, *value);
    // An outcome without a returned value tells the enclosing loop to go on with the next
    // statement.
    return StatementOutcome{};
  }

  Out<StatementOutcome> statement_node(const Statement::IfElse& node, Locals& locals) {
    const auto taken = boolean(*node.condition, locals);
    if (!taken) return std::nullopt;
    // The branch works on the function's own variables rather than a scope of its own, so what it
    // assigns remains visible after the `if`.
    for (const Statement& stmt : *taken ? node.then_branch : node.else_branch) {
      auto outcome = statement(stmt, locals);
      // Passes both an error and a return outward, so a return inside nested branches ends the
      // whole function and not just the innermost branch.
      if (!outcome || outcome->returned) return outcome;
    }
    return StatementOutcome{};
  }

  Out<StatementOutcome> statement_node(const Statement::Return& node, Locals& locals) {
    const auto value = num(*node.value, locals);
    if (!value) return std::nullopt;
    return StatementOutcome{value};
  }

  const CustomFunctions& functions_;
  const EvalContext& context_;
  // Levels open now, including those the evaluator was started with.
  std::size_t depth_;
  // Custom calls open now, not the total made: a function calling two helpers one after the other
  // reaches 2, not 3.
  std::size_t calls_ = 0;
  std::optional<LangError> error_;
};

}  // namespace

namespace detail {

Result<Decimal> aggregate(const MetricFunction& metric, const ScalarFunction* element,
                          const fields::SimulationField& field, const Window& window, const EvalContext& context) {
  auto series = context.field_series(field);
  if (!series) return std::unexpected(std::move(series.error()));
  // Mapping comes before resampling, so the element-wise function sees the recorded values and not
  // the daily ones.
  if (element != nullptr) {
    auto mapped = map_series(*series, *element);
    if (!mapped) return std::unexpected(std::move(mapped.error()));
    series = std::move(*mapped);
  }
  // The whole history is resampled before the cut, so the window selects among daily points
  // instead of limiting what the resampling can draw on.
  if (metric.daily) {
    auto daily = metrics::resample_timeseries(*series, kDailyPeriod);
    if (!daily) return std::unexpected(LangError(daily.error().message()));
    series = std::move(*daily);
  }
  // The bounds are resolved only once the series is ready, begin first, so a series error hides a
  // bound error and a bad begin hides a bad end.
  const auto begin = context.bound_time(window.begin);
  if (!begin) return std::unexpected(begin.error());
  const auto end = context.bound_time(window.end);
  if (!end) return std::unexpected(end.error());
  const auto cut = slice_window(*series, *begin, *end);
  if (!cut) return std::unexpected(cut.error());
  // The cut may be empty; the metric itself decides whether that is a value or an error.
  auto value = metric.apply(*cut);
  if (!value) return std::unexpected(LangError(value.error().message()));
  return Decimal::from_f64(*value);
}

Result<Decimal> call_custom_at_depth(const CustomFunction& function, std::span<const Decimal> arguments,
                                     const CustomFunctions& functions, const EvalContext& context, std::size_t depth) {
  // Starting at the caller's depth keeps one limit over both evaluators: called 40 levels deep,
  // the body's first statement is level 41.
  Evaluator evaluator(functions, context, depth);
  return evaluator.finish(evaluator.call_custom(function, arguments));
}

}  // namespace detail

Result<Decimal> eval_num_expr(const NumExpr& expr, const CustomFunctions& functions, const EvalContext& context,
                              Locals& locals) {
  // Evaluating an expression reads `locals` but never changes it: only statements assign, and
  // custom calls use variables of their own.
  Evaluator evaluator(functions, context);
  return evaluator.finish(evaluator.num(expr, locals));
}

Result<bool> eval_bool_expr(const BoolExpr& expr, const CustomFunctions& functions, const EvalContext& context,
                            Locals& locals) {
  Evaluator evaluator(functions, context);
  return evaluator.finish(evaluator.boolean(expr, locals));
}

Result<StatementOutcome> eval_statements(const Statement& statement, const CustomFunctions& functions,
                                         const EvalContext& context, Locals& locals) {
  // Assignments go straight into the caller's `locals` and remain there even if a later statement
  // in the same branch fails.
  Evaluator evaluator(functions, context);
  return evaluator.finish(evaluator.statement(statement, locals));
}

Result<Decimal> eval_custom_function(const CustomFunction& function, std::span<const Decimal> arguments,
                                     const CustomFunctions& functions, const EvalContext& context) {
  Evaluator evaluator(functions, context);
  return evaluator.finish(evaluator.call_custom(function, arguments));
}

}  // namespace kvq::lang
