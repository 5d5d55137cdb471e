/*
 * Takes a condition from text to a checked tree and then to a compiled program, and evaluates it.
 * `Condition::init` parses and checks the text, collects the fields read, and stores the shared
 * record together with its program. Every use of a checked tree with parameters first compares
 * signatures, because the names in it were bound against one particular set of parameters.
 */
#include "kvq/lang/condition.hpp"

#include <string>
#include <utility>

#include "kvq/lang/check_and_promote.hpp"
#include "kvq/lang/evaluate.hpp"
#include "kvq/lang/grammar.hpp"

namespace kvq::lang {

std::expected<CheckedCondition, LangError> CheckedCondition::parse(std::string_view text,
                                                                   const SealedParameters& parameters) {
  auto tree = grammar::condition(text);
  if (!tree) return std::unexpected(std::move(tree.error()));
  const Locals no_locals;  // conditions have no local variables
  // The pass rewrites the tree in place, so after a failure the tree may be half converted; it is
  // dropped with the error.
  if (auto checked = traverse_mut_bool_expr(*tree, CheckAndPromote(parameters, no_locals)); !checked)
    return std::unexpected(std::move(checked.error()));
  return CheckedCondition{std::move(*tree), parameters.signature()};
}

std::expected<std::vector<CollectedField>, LangError> CheckedCondition::required_fields(
    const SealedParameters& parameters) const {
  if (auto same = parameters.check_signature(parameter_signature); !same) return std::unexpected(same.error());
  return collect_simulator_fields(tree, parameters.internal().custom_functions());
}

std::expected<void, LangError> CheckedCondition::add_series_windows(const SealedParameters& parameters,
                                                                    SeriesWindows& out) const {
  if (auto same = parameters.check_signature(parameter_signature); !same) return std::unexpected(same.error());
  // Uses the collector directly because `collect_simulator_fields` keeps only one window per
  // field. `out` is touched only after the whole walk has succeeded.
  CollectSimulatorFields collector(parameters.internal().custom_functions());
  if (auto walked = collector.visit(tree); !walked) return std::unexpected(std::move(walked.error()));
  collector.add_windows_to(out);
  return {};
}

std::expected<bool, LangError> CheckedCondition::evaluate(const SealedParameters& parameters,
                                                          EvalContext context) const {
  if (auto same = parameters.check_signature(parameter_signature); !same) return std::unexpected(same.error());
  Locals locals;
  return eval_bool_expr(tree, parameters.internal().custom_functions(), context, locals);
}

std::expected<void, LangError> RawCondition::check_syntax(std::string_view text) {
  if (auto tree = grammar::condition(text); !tree) return std::unexpected(std::move(tree.error()));
  return {};
}

// `state_` is declared before `compiled_` and so is set first, which the call to the member
// `initialized()` relies on; `this->` tells it from the parameter of the same name, already moved
// from. A null record leaves no program, and `evaluate` then reports the condition as
// uninitialized.
Condition::Condition(std::shared_ptr<const InitializedCondition> initialized)
    : state_(std::move(initialized)),
      compiled_(this->initialized() ? std::make_shared<const CompiledCondition>(this->initialized()->condition.tree)
                                    : nullptr) {}

std::expected<void, LangError> Condition::init(const SealedParameters& parameters) {
  const RawCondition* text = raw();
  if (!text) return std::unexpected(LangError(std::string(kAlreadyInitialized)));
  auto checked = CheckedCondition::parse(text->text.as_str(), parameters);
  if (!checked) return std::unexpected(std::move(checked.error()));
  auto collected = checked->required_fields(parameters);
  if (!collected) return std::unexpected(std::move(collected.error()));

  std::vector<RequiredMetric> metrics;
  metrics.reserve(collected->size());
  for (CollectedField& field : *collected)
    metrics.push_back(RequiredMetric{field.window ? RequiredMetric::Kind::Timeseries : RequiredMetric::Kind::Instant,
                                     std::move(field.field)});
  auto record =
      std::make_shared<const InitializedCondition>(InitializedCondition{std::move(*checked), std::move(metrics)});
  // Both members are replaced only after the last step that can return an error. `text` points
  // into `state_`, so it must not be used once the record is stored.
  compiled_ = std::make_shared<const CompiledCondition>(record->condition.tree);
  state_ = std::move(record);
  return {};
}

std::expected<bool, LangError> Condition::evaluate(const SealedParameters& parameters,
                                                   const EvalContext& context) const {
  const InitializedCondition* record = initialized();
  if (!record || !compiled_) return std::unexpected(LangError(std::string(kUninitialized)));
  // The compiled program does not compare signatures itself, so this must come before running it.
  if (auto same = parameters.check_signature(record->condition.parameter_signature); !same)
    return std::unexpected(same.error());
  return compiled_->evaluate(parameters.internal().custom_functions(), context);
}

}  // namespace kvq::lang
