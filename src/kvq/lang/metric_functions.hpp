#pragma once
// The functions an aggregation applies to a window of a field's history, by
// name: plain reductions of the values, and the financial metrics over the
// whole window of a daily series.
#include <chrono>
#include <expected>
#include <string_view>
#include <vector>

#include "kvq/lang/function_error.hpp"
#include "kvq/metrics/single_timeseries.hpp"

namespace kvq::lang {

// The period a daily metric function wants its series resampled to.
inline constexpr metrics::Duration kDailyPeriod = std::chrono::seconds(86'400);

struct MetricFunction {
  using Apply = std::expected<double, FunctionError> (*)(const metrics::SingleTimeseries&);

  std::string_view name;
  // The series must be resampled to kDailyPeriod before the window is cut.
  bool daily;
  Apply apply;
  // The fewest daily points a window needs for the function to have a value: three for
  // those of two returns or more (one return has no deviation, nor a fall to divide
  // by); 0 where no count of points is enough alone.
  int fewest_daily_points = 0;

  std::expected<double, FunctionError> operator()(const metrics::SingleTimeseries& series) const {
    return apply(series);
  }
};

// The table's names, in its order.
std::vector<std::string_view> metric_function_names();

// The entry of that exact name, or "Undefined metric function '{}'".
std::expected<MetricFunction, FunctionError> lookup_metric_function(std::string_view name);

}  // namespace kvq::lang
