#pragma once
// The condition that guards an agent's action. It starts as the text of the
// configuration (`RawCondition`); the simulator build initialises it once against
// the sealed parameters: parsed, bound to fields, its fields collected, and
// stamped with the parameters' signature. From then on it is an immutable
// `InitializedCondition` shared by every copy, with its tree compiled once
// (compiled_condition.hpp) for the evaluation at each due event, and used only
// with parameters of the same signature.
#include <cstdint>
#include <expected>
#include <memory>
#include <string_view>
#include <variant>
#include <vector>

#include "kvq/core/arc_str.hpp"
#include "kvq/fields/simulation_field.hpp"
#include "kvq/lang/collect_simulator_fields.hpp"
#include "kvq/lang/compiled_condition.hpp"
#include "kvq/lang/eval_context.hpp"
#include "kvq/lang/lang_error.hpp"
#include "kvq/lang/parameters.hpp"
#include "kvq/lang/series_windows.hpp"
#include "kvq/lang/syntax_tree.hpp"

namespace kvq::lang {

// A condition tree with every name bound to a field of the parameters whose
// signature it carries.
struct CheckedCondition {
  BoolExpr tree;
  Signature parameter_signature;
  friend bool operator==(const CheckedCondition&, const CheckedCondition&) = default;

  // The grammar's error, or the checking pass's first error.
  static std::expected<CheckedCondition, LangError> parse(std::string_view text, const SealedParameters& parameters);

  // The fields the tree reads, once each (in no particular order); refuses
  // parameters of another signature.
  std::expected<std::vector<CollectedField>, LangError> required_fields(const SealedParameters& parameters) const;

  // Adds the windows the tree aggregates fields over to `out`; refuses parameters
  // of another signature.
  std::expected<void, LangError> add_series_windows(const SealedParameters& parameters, SeriesWindows& out) const;

  // Refuses parameters of another signature before evaluating anything.
  std::expected<bool, LangError> evaluate(const SealedParameters& parameters, EvalContext context) const;
};

// A condition's text as configured, not yet validated.
struct RawCondition {
  core::ArcStr text;
  friend bool operator==(const RawCondition&, const RawCondition&) = default;

  // The grammar's error, if any; names and functions are not looked up.
  static std::expected<void, LangError> check_syntax(std::string_view text);
};

// One field a condition reads: only at its current value, or (at least once) as
// a series aggregated over a window.
struct RequiredMetric {
  enum class Kind : std::uint8_t { Instant, Timeseries };
  Kind kind = Kind::Instant;
  fields::SimulationField field;
  friend bool operator==(const RequiredMetric&, const RequiredMetric&) = default;
};

struct InitializedCondition {
  CheckedCondition condition;
  std::vector<RequiredMetric> fields;  // one per field read; the clock's fields never appear
  friend bool operator==(const InitializedCondition&, const InitializedCondition&) = default;
};

inline constexpr std::string_view kAlreadyInitialized = "Condition is already initialized";
inline constexpr std::string_view kUninitialized = "Condition is uninitialized";

class Condition {
 public:
  explicit Condition(RawCondition raw) : state_(std::move(raw)) {}
  explicit Condition(std::shared_ptr<const InitializedCondition> initialized);

  // Null in the other state.
  const RawCondition* raw() const noexcept { return std::get_if<RawCondition>(&state_); }
  const InitializedCondition* initialized() const noexcept {
    const auto* shared_record = shared();
    return shared_record ? shared_record->get() : nullptr;
  }
  // The shared record itself (copies of an initialised condition share it).
  const std::shared_ptr<const InitializedCondition>* shared() const noexcept {
    return std::get_if<std::shared_ptr<const InitializedCondition>>(&state_);
  }

  // Parses, checks and collects the fields; on success the text is released and
  // the condition holds the initialised record. Any failure leaves it as it was.
  std::expected<void, LangError> init(const SealedParameters& parameters);

  // "Condition is uninitialized" before `init`; then the checked condition's result.
  std::expected<bool, LangError> evaluate(const SealedParameters& parameters, const EvalContext& context) const;

 private:
  std::variant<RawCondition, std::shared_ptr<const InitializedCondition>> state_;
  // The initialised tree's program; null while the condition is raw.
  std::shared_ptr<const CompiledCondition> compiled_;
};

}  // namespace kvq::lang
