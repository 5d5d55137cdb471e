/*
 * Walks a checked condition tree to gather the simulator fields it reads and the time windows its
 * aggregations cover. The visit overloads descend recursively, and visit_call follows a custom
 * function into its statements, so fields used only there are found too. Results build up in
 * fields_, which maps a field to its distinct windows, while entered_ remembers the functions
 * already walked. Afterwards into_vec reduces each field to at most one window, and add_windows_to
 * passes on them all. A name that is still unbound ends the walk with an error.
 */
#include "kvq/lang/collect_simulator_fields.hpp"

#include <algorithm>
#include <utility>

#include "kvq/base/try.hpp"
#include "kvq/lang/detail/tree_operands.hpp"
#include "kvq/lang/metric_functions.hpp"
#include "kvq/lang/scalar_functions.hpp"
#include "kvq/lang/series_windows.hpp"
#include "kvq/log/log.hpp"

namespace kvq::lang {

namespace {

using Done = std::expected<void, LangError>;

bool same_delay(const BoundExpr::DelayedCurrentTime& a, const BoundExpr& b) {
  const auto* other = std::get_if<BoundExpr::DelayedCurrentTime>(&b.value);
  return other != nullptr && a.delay == other->delay;
}

// NaN is ruled out on both sides explicitly, so two bounds at a NaN time count as different.
bool same_time(const BoundExpr::ExactTime& a, const BoundExpr& b) {
  const auto* other = std::get_if<BoundExpr::ExactTime>(&b.value);
  return other != nullptr && !a.time.is_nan() && !other->time.is_nan() && a.time == other->time;
}

// The collector's own target, which a log filter (KVQ_LOG) names to select its event.
constexpr const char* kTarget = "micro_language_core::simulator::visitor::collect_simulator_fields";

// A depth and not a flag, so that guards can nest: with two alive it is 2, and when the inner one
// goes it is 1 and the message stays off. Being per thread, it silences only walks on the thread
// that made the guard.
thread_local unsigned unlogged_depth = 0;

}  // namespace

UnloggedWalks::UnloggedWalks() noexcept { ++unlogged_depth; }

UnloggedWalks::~UnloggedWalks() { --unlogged_depth; }

bool same_bound(const BoundExpr& a, const BoundExpr& b) {
  if (a.value.index() != b.value.index()) return false;
  if (const auto* delayed = std::get_if<BoundExpr::DelayedCurrentTime>(&a.value)) return same_delay(*delayed, b);
  if (const auto* exact = std::get_if<BoundExpr::ExactTime>(&a.value)) return same_time(*exact, b);
  // The remaining kinds are equal by kind alone; no data of theirs is compared.
  return true;
}

bool same_window(const Window& a, const Window& b) { return same_bound(a.begin, b.begin) && same_bound(a.end, b.end); }

template <class Node>
Done CollectSimulatorFields::visit_both(const Node& node) {
  KVQ_TRY(visit(*node.left));
  return visit(*node.right);
}

Done CollectSimulatorFields::visit(const BoolExpr& expr) {
  return std::visit(
      [&]<class Node>(const Node& node) -> Done {
        if constexpr (requires { node.operand; }) {
          return visit(*node.operand);
        } else if constexpr (requires { node.left; }) {
          return visit_both(node);
        } else {
          return {};
        }
      },
      expr.node);
}

Done CollectSimulatorFields::visit(const NumExpr& expr) {
  return std::visit(
      [&]<class Node>(const Node& node) -> Done {
        if constexpr (std::is_same_v<Node, NumExpr::Identifier>) {
          return visit_identifier(node.id);
        } else if constexpr (std::is_same_v<Node, NumExpr::Call>) {
          // Arguments differ from call to call, so they are walked each time, even when visit_call
          // skips a body it has already walked.
          for (const NumExpr& arg : node.args) KVQ_TRY(visit(arg));
          return visit_call(node);
        } else if constexpr (std::is_same_v<Node, NumExpr::Aggregation>) {
          return visit_aggregation(node);
        } else if constexpr (requires { node.left; }) {
          return visit_both(node);
        } else {
          return {};
        }
      },
      expr.node);
}

Done CollectSimulatorFields::visit(const Statement& statement) {
  return std::visit(
      [&]<class Node>(const Node& node) -> Done {
        if constexpr (std::is_same_v<Node, Statement::IfElse>) {
          // Both branches are walked, whatever the condition would choose in a run.
          KVQ_TRY(visit(*node.condition));
          for (const Statement& s : node.then_branch) KVQ_TRY(visit(s));
          for (const Statement& s : node.else_branch) KVQ_TRY(visit(s));
          return {};
        } else {
          return visit(*node.value);
        }
      },
      statement.node);
}

Done CollectSimulatorFields::visit_identifier(const Identifier& id) {
  if (const auto* raw = std::get_if<Identifier::Unchecked>(&id.value))
    return std::unexpected(detail::unresolved_name(raw->raw));
  const auto* field = std::get_if<Identifier::Field>(&id.value);
  // A new field is added with no windows, and a known one keeps the windows it has. Locals and
  // global fields get no entry.
  if (field != nullptr && !detail::is_global_field(field->field)) fields_.try_emplace(field->field);
  return {};
}

Done CollectSimulatorFields::visit_aggregation(const NumExpr::Aggregation& aggregation) {
  auto field = detail::series_field(aggregation.series);
  if (!field) return std::unexpected(std::move(field.error()));
  if (detail::is_global_field(**field)) return {};
  const auto metric = lookup_metric_function(aggregation.name);
  // A name the metric table lacks is no error here and counts as a reading of values.
  const WindowReading reading = metric && metric->daily ? WindowReading::Daily : WindowReading::Values;
  auto& windows = fields_[**field];
  // The reading is part of the comparison, so one window used by a daily and a non-daily function
  // is kept twice.
  const auto equal = [&](const ReadWindow& w) {
    return w.reading == reading && same_window(w.window, aggregation.window);
  };
  if (std::ranges::none_of(windows, equal)) windows.push_back({aggregation.window, reading});
  return {};
}

Done CollectSimulatorFields::visit_call(const NumExpr::Call& call) {
  if (lookup_scalar_function(call.name, call.args.size())) return {};
  const CustomFunction* function = find_custom_function(*functions_, call.name, call.args.size());
  // The name is recorded before the body is walked, so a function that calls itself, directly or
  // through another, does not recurse without end. A function that is not found is passed over.
  if (function == nullptr || !entered_.insert(function->name).second) return {};
  for (const Statement& statement : function->statements) KVQ_TRY(visit(statement));
  return {};
}

std::vector<CollectedField> CollectSimulatorFields::into_vec() && {
  std::vector<CollectedField> out;
  out.reserve(fields_.size());
  for (auto& [field, windows] : fields_) {
    std::optional<Window> window;
    // The window met first stands for the field. With differing windows W1 and W2 the result holds
    // W1 alone and the message is logged, unless a guard is alive; one window with two readings
    // logs nothing.
    if (!windows.empty()) window = windows.front().window;
    const auto other = [&](const ReadWindow& w) { return !same_window(w.window, *window); };
    if (window && unlogged_depth == 0 && std::ranges::any_of(windows, other))
      KVQ_ERROR(kTarget, "Naive implementation of CollectSimulatorFields::into_vec may need update");
    out.push_back({field, window});
  }
  return out;
}

// A field read only by name has no windows and so adds nothing.
void CollectSimulatorFields::add_windows_to(SeriesWindows& out) const {
  for (const auto& [field, windows] : fields_)
    for (const ReadWindow& window : windows) out.add(field, window.window, window.reading);
}

std::expected<std::vector<CollectedField>, LangError> collect_simulator_fields(const BoolExpr& tree,
                                                                               const CustomFunctions& functions) {
  CollectSimulatorFields collector(functions);
  KVQ_TRY(collector.visit(tree));
  return std::move(collector).into_vec();
}

}  // namespace kvq::lang
