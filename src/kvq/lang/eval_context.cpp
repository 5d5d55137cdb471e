/*
 * Answers an expression's questions about one block. Single values come from the last entry of a
 * field's history, and both value lookups go through value_at so that they agree on what counts as
 * recorded. Whole series are dated by the clock before they are built. Window bounds become years
 * from the start, then whole milliseconds, then a nanosecond instant that is range-checked.
 */
#include "kvq/lang/eval_context.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "kvq/fields/metric_lookup_errors.hpp"

namespace kvq::lang {

namespace {

constexpr std::int64_t kNanosPerMilli = 1'000'000;

// The delay of a bound in years, in the order of operations every run repeats.
double delay_years(const TimeExpr& delay) {
  const auto n = static_cast<double>(delay.count);
  // Dividing step by step may differ in the last bit from dividing once by 8760, and the later
  // truncation can turn that into a whole millisecond, so the order must stay. 36 hours give 36 /
  // 365 / 24, about 0.00411 years.
  switch (delay.unit) {
    case TimeExpr::Unit::Weeks: return n * 7.0 / 365.0;
    case TimeExpr::Unit::Days: return n / 365.0;
    case TimeExpr::Unit::Hours: return n / 365.0 / 24.0;
    case TimeExpr::Unit::Minutes: return n / 365.0 / 24.0 / 60.0;
  }
  return 0.0;
}

// Years as whole milliseconds, truncated toward zero: NaN gives 0, magnitudes
// beyond 64 bits saturate.
std::int64_t years_to_millis(double years) {
  const double millis = years * kMillisPerYear;
  if (std::isnan(millis)) return 0;
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  // As a double, kMax rounds up to 2^63, which no longer fits 64 bits. Hence `>=`: with `>`,
  // exactly 2^63 would reach the cast below, which is undefined for it.
  if (millis >= static_cast<double>(kMax)) return kMax;
  if (millis <= static_cast<double>(kMin)) return kMin;
  return static_cast<std::int64_t>(millis);
}

std::expected<metrics::Instant, LangError> start_plus_years(metrics::Instant start, double years) {
  // 128 bits are needed because a saturated millisecond count times a million overflows 64. From a
  // start at the clock's epoch, 300 years are about 9.46e18 ns, above the 9.22e18 limit, and give
  // the error.
  const __int128 nanos =
      static_cast<__int128>(years_to_millis(years)) * kNanosPerMilli + start.time_since_epoch().count();
  if (nanos > std::numeric_limits<std::int64_t>::max() || nanos < std::numeric_limits<std::int64_t>::min())
    return std::unexpected(LangError(
        fmt::format("Window bound {} years from the start falls outside the representable time range", years)));
  return metrics::Instant{metrics::Duration{static_cast<std::int64_t>(nanos)}};
}

// The series' last value when it was recorded at `block`, else null.
const decimal::Decimal* value_at(const FieldHistory::Series* series, std::uint64_t block) {
  // Only the newest entry counts: a value from an earlier block is stale and gives null. The
  // pointer returned leads into the history itself, so it holds only while that entry stays in
  // place.
  if (series == nullptr || series->empty() || series->back().block != block) return nullptr;
  return &series->back().value;
}

}  // namespace

std::expected<decimal::Decimal, LangError> EvalContext::field_value(const fields::SimulationField& field) const {
  const auto* series = history_->find(field);
  if (const decimal::Decimal* value = value_at(series, block_)) return *value;
  // The emptiness test must come before the stale message, which reads the last entry's block.
  if (series == nullptr || series->empty())
    return std::unexpected(LangError(fields::missing_metric_message(*registry_, field)));
  return std::unexpected(LangError(fields::stale_metric_message(*registry_, field, block_, series->back().block)));
}

const decimal::Decimal* EvalContext::recorded_value(const fields::SimulationField& field) const {
  return value_at(history_->find(field), block_);
}

std::expected<metrics::SingleTimeseries, LangError> EvalContext::field_series(
    const fields::SimulationField& field) const {
  const auto* series = history_->find(field);
  if (series == nullptr) return std::unexpected(LangError(fields::missing_metric_message(*registry_, field)));
  auto timed = block_series_to_time_series(*time_, *series);
  if (!timed) return std::unexpected(LangError(timed.error().to_string()));
  // Both vectors are moved out of `timed`, which must not be read after this.
  auto built = metrics::SingleTimeseries::create(std::move(timed->timestamps), std::move(timed->values), std::nullopt);
  if (!built) return std::unexpected(LangError(built.error().message()));
  return std::move(*built);
}

double EvalContext::elapsed_years() const {
  const auto millis = metrics::whole_millis(time_->elapsed_since_start(block_));
  return static_cast<double>(millis) / kMillisPerYear;
}

std::expected<metrics::Instant, LangError> EvalContext::bound_time(const BoundExpr& bound) const {
  // The current instant skips the detour through years, so it keeps its full nanoseconds instead
  // of being cut to milliseconds.
  if (std::holds_alternative<BoundExpr::LastUpdate>(bound.value) ||
      std::holds_alternative<BoundExpr::CurrentTime>(bound.value))
    return time_->timestamp_at(block_);
  // Ten days after the start, a delay of two days gives 10/365 - 2/365 = 8/365 years, the instant
  // eight days after the start. A delay longer than the elapsed time gives negative years and so
  // an instant before the start.
  const double years = std::holds_alternative<BoundExpr::DelayedCurrentTime>(bound.value)
                           ? elapsed_years() - delay_years(std::get<BoundExpr::DelayedCurrentTime>(bound.value).delay)
                           : std::get<BoundExpr::ExactTime>(bound.value).time.to_f64();
  return start_plus_years(time_->start_timestamp(), years);
}

}  // namespace kvq::lang
