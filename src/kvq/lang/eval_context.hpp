#pragma once
// What an expression reads at one block: recorded field values, a field's whole
// recorded history as a time series, and the instants that window bounds stand
// for. It borrows the clock, the field registry (to name fields in messages) and
// the observation history; it is copied freely and only read.
#include <cstdint>
#include <expected>
#include <vector>

#include "kvq/decimal/decimal.hpp"
#include "kvq/fields/simulation_field.hpp"
#include "kvq/fields/simulator_registry.hpp"
#include "kvq/lang/block_series.hpp"
#include "kvq/lang/field_history.hpp"
#include "kvq/lang/lang_error.hpp"
#include "kvq/lang/syntax_tree.hpp"
#include "kvq/metrics/single_timeseries.hpp"
#include "kvq/sim/simulation_time.hpp"

namespace kvq::lang {

// 365 days in milliseconds: the year of elapsed time and window bounds.
inline constexpr double kMillisPerYear = 3.1536e10;

class EvalContext {
 public:
  // `block` is the block whose observations are read; it also gives the
  // current time. All references must outlive the context.
  EvalContext(const sim::SimulationTime& time, std::uint64_t block, const fields::SimulatorRegistry& registry,
              const FieldHistory& history)
      : time_(&time), block_(block), registry_(&registry), history_(&history) {}

  const sim::SimulationTime& time() const noexcept { return *time_; }
  std::uint64_t block() const noexcept { return block_; }
  const fields::SimulatorRegistry& registry() const noexcept { return *registry_; }

  // The last observation's value when it was recorded at `block`; otherwise
  // "Metric name {} does not exist in simulation" (never observed) or "No metric
  // {} available in block BlockNumber({}), last available in block BlockNumber({})".
  std::expected<decimal::Decimal, LangError> field_value(const fields::SimulationField& field) const;
  // The same value in place, or null where `field_value` gives an error: what a
  // comparison reads at every due event without copying it out.
  const decimal::Decimal* recorded_value(const fields::SimulationField& field) const;

  // Every observation, dated by the clock, without a declared sampling; "Metric
  // name {} does not exist in simulation" when the field has no history, the
  // clock's error for an undatable block, the series' own error when two
  // observations share an instant.
  std::expected<metrics::SingleTimeseries, LangError> field_series(const fields::SimulationField& field) const;

  // Whole milliseconds from the start block's timestamp to `block`'s (truncated
  // toward zero, negative before the start), over kMillisPerYear.
  double elapsed_years() const;

  // The current instant for `t` and last_update; for a delay or an exact time,
  // the start instant plus that many years (an absent exact time is the start).
  // A bound beyond the instants a time can hold is an error.
  std::expected<metrics::Instant, LangError> bound_time(const BoundExpr& bound) const;

 private:
  const sim::SimulationTime* time_;
  std::uint64_t block_;
  const fields::SimulatorRegistry* registry_;
  const FieldHistory* history_;
};

}  // namespace kvq::lang
