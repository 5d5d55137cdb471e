#include "kvq/engine/builder/empty_condition_parts.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kvq/engine/builder/condition_warnings.hpp"
#include "kvq/lang/condition.hpp"
#include "kvq/lang/eval_context.hpp"
#include "kvq/lang/evaluate.hpp"
#include "kvq/lang/metric_functions.hpp"
#include "kvq/lang/scalar_functions.hpp"
#include "kvq/sim/utc_time.hpp"

namespace kvq::engine {
namespace {

std::string_view unit_name(lang::TimeExpr::Unit unit) {
  switch (unit) {
    case lang::TimeExpr::Unit::Weeks: return "weeks";
    case lang::TimeExpr::Unit::Days: return "days";
    case lang::TimeExpr::Unit::Hours: return "hours";
    case lang::TimeExpr::Unit::Minutes: return "minutes";
  }
  return "days";
}

// A bound as a condition writes it.
std::string bound_text(const lang::BoundExpr& bound) {
  if (std::holds_alternative<lang::BoundExpr::LastUpdate>(bound.value)) return "last_update";
  if (std::holds_alternative<lang::BoundExpr::CurrentTime>(bound.value)) return "t";
  if (const auto* delayed = std::get_if<lang::BoundExpr::DelayedCurrentTime>(&bound.value))
    return fmt::format("t=t-{}({})", unit_name(delayed->delay.unit), delayed->delay.count);
  return "t=" + std::get<lang::BoundExpr::ExactTime>(bound.value).time.to_string();
}

// A numeric part as a condition writes it, each operand of an operator in parentheses
// when it has operators of its own.
std::string num_text(const lang::NumExpr& expr);

std::string operand_text(const lang::NumExpr& expr) {
  const bool plain = std::holds_alternative<lang::NumExpr::Literal>(expr.node) ||
                     std::holds_alternative<lang::NumExpr::Call>(expr.node);
  return plain ? num_text(expr) : "(" + num_text(expr) + ")";
}

std::string num_text(const lang::NumExpr& expr) {
  constexpr std::string_view kOperators[] = {"", "", "+", "-", "*", "/", "**"};
  return std::visit(
      [&]<class Node>(const Node& node) -> std::string {
        if constexpr (std::is_same_v<Node, lang::NumExpr::Literal>) {
          return node.value.to_string();
        } else if constexpr (std::is_same_v<Node, lang::NumExpr::Call>) {
          std::vector<std::string> args;
          for (const lang::NumExpr& arg : node.args) args.push_back(num_text(arg));
          return fmt::format("{}({})", node.name, fmt::join(args, ", "));
        } else if constexpr (requires { node.left; }) {
          return fmt::format("{} {} {}", operand_text(*node.left), kOperators[expr.node.index()],
                             operand_text(*node.right));
        } else {
          return "";
        }
      },
      expr.node);
}

// Made of numbers and built-in functions of them only.
bool is_constant(const lang::NumExpr& expr) {
  return std::visit(
      [&]<class Node>(const Node& node) -> bool {
        if constexpr (std::is_same_v<Node, lang::NumExpr::Literal>) {
          return true;
        } else if constexpr (std::is_same_v<Node, lang::NumExpr::Call>) {
          return lang::lookup_scalar_function(node.name, node.args.size()).has_value() &&
                 std::ranges::all_of(node.args, is_constant);
        } else if constexpr (requires { node.left; }) {
          return is_constant(*node.left) && is_constant(*node.right);
        } else {
          return false;
        }
      },
      expr.node);
}

// The period's first and last blocks, where the windows' bounds are placed.
struct Period {
  lang::EvalContext first;
  lang::EvalContext last;
};

// Bounds are placed in whole milliseconds: a millisecond of slack keeps their rounding
// from deciding.
constexpr double kSlackSeconds = 0.001;

// The longest span, in seconds, that the window shares with the observations at any
// block of the period (negative when it shares none at any block); none when a bound
// cannot be placed. At a block at time c (from S, the period's first block, to E, its
// last) the observations lie from S to c and the window from b(c) to e(c), each bound
// the current time, a constant or the current time less a constant: the shared span
// f(c) = min(e(c), c) - max(b(c), S) is concave in c, so it is greatest at S, at E or
// where one of the bounds meets what it is compared with.
std::optional<double> greatest_shared_span(const lang::Window& window, const Period& period) {
  const auto begin_first = period.first.bound_time(window.begin), begin_last = period.last.bound_time(window.begin);
  const auto end_first = period.first.bound_time(window.end), end_last = period.last.bound_time(window.end);
  if (!begin_first || !begin_last || !end_first || !end_last) return std::nullopt;
  const metrics::Instant start = period.first.time().timestamp_at(period.first.block());
  const auto seconds = [&](metrics::Instant at) { return std::chrono::duration<double>(at - start).count(); };
  const double length = seconds(period.last.time().timestamp_at(period.last.block()));
  const double b0 = seconds(*begin_first), e0 = seconds(*end_first);
  const double kb = length > 0 ? (seconds(*begin_last) - b0) / length : 0;
  const double ke = length > 0 ? (seconds(*end_last) - e0) / length : 0;
  std::vector<double> candidates{0, length};
  if (ke != 1) candidates.push_back(e0 / (1 - ke));
  if (kb != 0) candidates.push_back(-b0 / kb);
  std::optional<double> greatest;
  for (double c : candidates) {
    if (!(c >= 0 && c <= length)) continue;
    const double shared = std::min(e0 + ke * c, c) - std::max(b0 + kb * c, 0.0);
    if (!greatest || shared > *greatest) greatest = shared;
  }
  return greatest;
}

// "6 hours", "10 minutes": a span as a condition's reader thinks of it.
std::string span_text(double seconds) {
  if (seconds >= 3600) return fmt::format("{:.3g} hours", seconds / 3600);
  if (seconds >= 60) return fmt::format("{:.3g} minutes", seconds / 60);
  return fmt::format("{:.3g} seconds", std::max(seconds, 0.0));
}

// Whether `later(begin, end)` holds of the window's bounds at the period's first and
// last blocks.
template <class Later>
bool at_both_ends(const lang::Window& window, const Period& period, Later later) {
  for (const lang::EvalContext* at : {&period.first, &period.last}) {
    const auto begin = at->bound_time(window.begin), end = at->bound_time(window.end);
    if (!begin || !end || !later(*begin, *end)) return false;
  }
  return true;
}

// The condition's findings, each once, in the order met.
class EmptyParts {
 public:
  EmptyParts(const lang::SealedParameters& parameters, const sim::SimulationTime& time,
             const std::optional<Period>& period)
      : parameters_(&parameters), time_(&time), period_(&period) {}

  void visit(const lang::BoolExpr& expr) {
    std::visit(
        [&]<class Node>(const Node& node) {
          if constexpr (requires { node.operand; }) {
            visit(*node.operand);
          } else if constexpr (requires { node.left; }) {
            visit(*node.left);
            visit(*node.right);
          }
        },
        expr.node);
  }

  std::vector<std::string> into_findings() && { return std::move(findings_); }

 private:
  void visit(const lang::NumExpr& expr) {
    if (std::holds_alternative<lang::NumExpr::Literal>(expr.node)) return;
    if (is_constant(expr)) return judge_constant(expr);
    std::visit(
        [&]<class Node>(const Node& node) {
          if constexpr (std::is_same_v<Node, lang::NumExpr::Call>) {
            for (const lang::NumExpr& arg : node.args) visit(arg);
          } else if constexpr (std::is_same_v<Node, lang::NumExpr::Aggregation>) {
            judge_window(node);
          } else if constexpr (requires { node.left; }) {
            visit(*node.left);
            visit(*node.right);
          }
        },
        expr.node);
  }

  void judge_constant(const lang::NumExpr& expr) {
    // Numbers alone read nothing of the run: any block's context evaluates them.
    const lang::FieldHistory nothing;
    const lang::EvalContext context(*time_, time_->start_block, parameters_->registry(), nothing);
    lang::Locals locals;
    auto value = lang::eval_num_expr(expr, parameters_->internal().custom_functions(), context, locals);
    if (value && value->is_nan())
      add(
          fmt::format("expected a part with a value: {} has none (past the decimal's range, a division by 0 or "
                      "outside its function's domain), so every comparison with it is false",
                      num_text(expr)));
  }

  void judge_window(const lang::NumExpr::Aggregation& aggregation) {
    const lang::Window& window = aggregation.window;
    const std::optional<double> shared = *period_ ? greatest_shared_span(window, **period_) : std::nullopt;
    if (!shared) return;
    const std::string written = fmt::format("between {} and {}", bound_text(window.begin), bound_text(window.end));
    if (*shared >= -kSlackSeconds) return judge_daily_points(aggregation, written, *shared);
    const lang::EvalContext& last = (*period_)->last;
    const metrics::Instant end_of_period = last.time().timestamp_at(last.block());
    if (at_both_ends(window, **period_,
                     [&](metrics::Instant begin, metrics::Instant) { return begin > end_of_period; }))
      add(
          fmt::format("expected a window that reaches into the period: {} begins after the period's end ({}), so "
                      "it holds no observation at any block of the period",
                      written, sim::to_rfc3339(end_of_period)));
    else if (at_both_ends(window, **period_, [](metrics::Instant begin, metrics::Instant end) { return begin > end; }))
      add(
          fmt::format("expected a window that begins before it ends: {} ends before it begins, so it holds no "
                      "observation at any block of the period",
                      written));
    else
      add(
          fmt::format("expected a window that reaches into the period: {} lies outside the period at every block, "
                      "so it holds no observation",
                      written));
  }

  // A daily function's window holds the daily grid's points that fall in it, one a day
  // at most: a window that shares less than (n - 1) days with the observations at
  // every block never holds the n points the function needs.
  void judge_daily_points(const lang::NumExpr::Aggregation& aggregation, const std::string& written, double shared) {
    const auto function = lang::lookup_metric_function(aggregation.name);
    if (!function || function->fewest_daily_points < 2) return;
    const int days = function->fewest_daily_points - 1;
    const double needed = days * std::chrono::duration<double>(lang::kDailyPeriod).count();
    if (shared >= needed - kSlackSeconds) return;
    add(
        fmt::format("expected a window of {} days or more for {}, which needs {} daily points ({} daily returns): {} "
                    "spans at most {} of the observations at any block of the period, so it never has a value",
                    days, aggregation.name, function->fewest_daily_points, function->fewest_daily_points - 1, written,
                    span_text(shared)));
  }

  void add(std::string finding) {
    if (std::ranges::find(findings_, finding) == findings_.end()) findings_.push_back(std::move(finding));
  }

  const lang::SealedParameters* parameters_;
  const sim::SimulationTime* time_;
  const std::optional<Period>* period_;
  std::vector<std::string> findings_;
};

}  // namespace

void warn_of_empty_condition_parts(std::span<const config::Agent> agents, const lang::SealedParameters& parameters,
                                   const sim::SimulationTime& time, DocumentWarnings& warnings) {
  const lang::FieldHistory nothing;
  std::optional<Period> period;
  if (time.stop_block && *time.stop_block >= time.start_block && time.try_timestamp_at(*time.stop_block))
    period.emplace(Period{lang::EvalContext(time, time.start_block, parameters.registry(), nothing),
                          lang::EvalContext(time, *time.stop_block, parameters.registry(), nothing)});
  for_each_condition(agents, [&](const std::string& path, std::string_view text) {
    auto checked = lang::CheckedCondition::parse(text, parameters);
    if (!checked) return;
    EmptyParts parts(parameters, time, period);
    parts.visit(checked->tree);
    for (std::string& finding : std::move(parts).into_findings()) warnings.add(path, std::move(finding));
  });
}

}  // namespace kvq::engine
