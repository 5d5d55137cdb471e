/*
 * Reduces a window of a time series to one double, by a function picked by name from a constant
 * table. lookup_metric_function hands out a copy of the table entry, and calling that runs either
 * a plain reduction of the values or a rolling financial metric stretched over the whole series.
 * Too few points mostly read as NaN, while a FunctionError stands for a failure such as
 * inconsistent sampling or a metric's own error. Nothing here resamples: the entry's daily flag
 * tells the caller to do so first.
 */
#include "kvq/lang/metric_functions.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "kvq/base/panic.hpp"
#include "kvq/metrics/financial_metrics.hpp"

namespace kvq::lang {

namespace {

using metrics::Duration;
using metrics::SingleTimeseries;
using MetricResult = std::expected<double, FunctionError>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Reductions read only the values.

MetricResult last_value(const SingleTimeseries& s) {
  const auto v = s.value_data();
  return v.empty() ? kNaN : v.back();
}

// Keeps the current extreme unless the next value beats it or the current one
// is NaN, so NaN values are skipped unless every value is NaN.
template <typename Beats>
double extreme(std::span<const double> v, Beats beats) {
  if (v.empty()) return kNaN;
  double current = v[0];
  for (double x : v.subspan(1)) {
    // Comparisons with NaN are false, so a NaN x never replaces a number, and the isnan test lets
    // the next value replace a leading NaN. For min, {NaN, 3, NaN, 2} goes NaN, 3, 3, 2.
    if (std::isnan(current) || beats(x, current)) current = x;
  }
  return current;
}

MetricResult min(const SingleTimeseries& s) {
  return extreme(s.value_data(), [](double x, double current) { return x < current; });
}

MetricResult max(const SingleTimeseries& s) {
  return extreme(s.value_data(), [](double x, double current) { return x > current; });
}

double total(std::span<const double> v) {
  double sum = 0.0;
  for (double x : v) sum += x;
  return sum;
}

// An empty series sums to 0.0, where mean gives NaN; one NaN among the values makes both results
// NaN.
MetricResult sum(const SingleTimeseries& s) { return total(s.value_data()); }

MetricResult mean(const SingleTimeseries& s) {
  const auto v = s.value_data();
  return v.empty() ? kNaN : total(v) / static_cast<double>(v.size());
}

MetricResult simple_return(const SingleTimeseries& s) {
  const auto v = s.value_data();
  // The change relative to the first value: 100 to 110 gives 0.1. Only the two ends count, and a
  // first value of zero yields an infinity or NaN, not an error.
  return v.size() < 2 ? kNaN : (v.back() - v.front()) / v.front();
}

MetricResult abs_return(const SingleTimeseries& s) {
  const auto v = s.value_data();
  return v.size() < 2 ? kNaN : std::abs(v.back() - v.front());
}

// The financial metrics run with one window spanning the whole series, so they
// yield at most one value; none (too few points) reads as NaN.
using Rolling = std::expected<SingleTimeseries, metrics::MetricsError> (*)(const SingleTimeseries&, Duration, Duration);

// The metric is a template argument so that each instantiation is a plain function of one series,
// as MetricFunction::Apply needs.
template <Rolling metric, bool over_values>
MetricResult whole_window(const SingleTimeseries& s) {
  const std::optional<Duration> maybe_sampling = s.sampling();
  if (!maybe_sampling) return std::unexpected(FunctionError("Inconsistent sampling"));
  const Duration sampling = *maybe_sampling;
  // Five daily values give a window of five days when the metric reads values, and of four days
  // when it reads the returns between them. The lower limits keep an empty series at one period or
  // at zero, never negative.
  const auto n = static_cast<std::int64_t>(s.len());
  // A window of n values spans n sampling periods; one of n - 1 returns spans n - 1.
  const Duration window =
      over_values ? sampling * std::max<std::int64_t>(n, 1) : sampling * std::max<std::int64_t>(n - 1, 0);
  auto result = metric(s, sampling, window);
  if (!result) return std::unexpected(FunctionError(result.error().message()));
  const auto values = result->value_data();
  if (values.size() > 1) panic("a whole-series window yields at most one value");
  return values.empty() ? kNaN : values[0];
}

// Binds the ratio's last argument to 0.0, which leaves the three-parameter shape that Rolling asks
// for.
std::expected<SingleTimeseries, metrics::MetricsError> sharpe_at_zero(const SingleTimeseries& s, Duration p,
                                                                      Duration w) {
  return metrics::rolling_sharpe_ratio(s, p, w, 0.0);
}

std::expected<SingleTimeseries, metrics::MetricsError> sortino_at_zero(const SingleTimeseries& s, Duration p,
                                                                       Duration w) {
  return metrics::rolling_sortino_ratio(s, p, w, 0.0);
}

std::expected<SingleTimeseries, metrics::MetricsError> calmar_at_zero(const SingleTimeseries& s, Duration p,
                                                                      Duration w) {
  return metrics::rolling_calmar_ratio(s, p, w, 0.0);
}

std::expected<SingleTimeseries, metrics::MetricsError> drawdown(const SingleTimeseries& s, Duration p, Duration w) {
  return metrics::rolling_max_drawdown(s, p, w);
}

std::expected<SingleTimeseries, metrics::MetricsError> volatility(const SingleTimeseries& s, Duration p, Duration w) {
  return metrics::rolling_volatility(s, p, w);
}

MetricResult ewma(const SingleTimeseries&) {
  return std::unexpected(FunctionError("function ewma not yet implemented"));
}

// The order is what metric_function_names reports. Names must be unique, as the lookup stops at
// the first match, and an entry without a fourth value keeps fewest_daily_points at 0.
constexpr std::array<MetricFunction, 13> kMetricFunctions = {{
    {"last_value", false, last_value},
    {"min", false, min},
    {"max", false, max},
    {"sum", false, sum},
    {"mean", false, mean},
    {"return", false, simple_return},
    {"abs_return", false, abs_return},
    {"sharpe_ratio", true, whole_window<sharpe_at_zero, false>, 3},
    {"sortino_ratio", true, whole_window<sortino_at_zero, false>, 3},
    {"calmar_ratio", true, whole_window<calmar_at_zero, false>, 3},
    {"max_drawdown", true, whole_window<drawdown, true>, 1},
    {"volatility", true, whole_window<volatility, false>, 3},
    {"ewma", true, ewma},
}};

}  // namespace

std::vector<std::string_view> metric_function_names() {
  std::vector<std::string_view> names;
  for (const auto& entry : kMetricFunctions) names.push_back(entry.name);
  return names;
}

std::expected<MetricFunction, FunctionError> lookup_metric_function(std::string_view name) {
  for (const auto& entry : kMetricFunctions) {
    if (entry.name == name) return entry;
  }
  return std::unexpected(FunctionError(fmt::format("Undefined metric function '{}'", name)));
}

}  // namespace kvq::lang
