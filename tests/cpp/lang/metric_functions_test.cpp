/*
 * Looks metric functions up by name, runs them on small series and compares the numbers or the
 * error texts. Expected values come from a hand-written table, or from the rolling metrics called
 * directly with a window that spans the series. Both paths go through apply(), which turns a
 * failed call into a value that matches no expectation. The remaining tests cover the daily flag
 * and the errors, which can arise at lookup or at the call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>

#include "kvq/lang/metric_functions.hpp"
#include "kvq/metrics/financial_metrics.hpp"
#include "metrics/series_fixture.hpp"

namespace kvq::lang {
namespace {

using metrics::SingleTimeseries;
using metrics::testing::kDay;
using metrics::testing::regular;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The name must be one that lookup knows. EXPECT is used since ASSERT cannot return from a
// function with a result; after a failed call the caller gets -12345.0, so its own comparison
// fails too.
double apply(const char* name, const SingleTimeseries& series) {
  auto function = lookup_metric_function(name);
  EXPECT_TRUE(function.has_value()) << name;
  auto result = (*function)(series);
  EXPECT_TRUE(result.has_value()) << name << ": " << result.error().message();
  return result.value_or(-12345.0);
}

// NaN compares unequal to itself, so an expected NaN needs its own test. Other values may differ
// by a few units in the last place, and infinities must match in sign.
void expect_same(double actual, double expected, const std::string& what) {
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(actual)) << what << " gave " << actual;
  } else {
    EXPECT_DOUBLE_EQ(actual, expected) << what;
  }
}

// Functions absent from `expected` are not checked for that series.
struct SeriesCase {
  const char* what;
  std::vector<double> values;
  std::map<std::string, double> expected;
};

TEST(MetricFunctions, EveryFunctionOnShortDailySeries) {
  // For {5, 4}, return is 4 / 5 - 1 = -0.2 while abs_return is the magnitude 1. In {2, NaN, 1},
  // min and max skip the NaN, sum and mean take it over, and return uses just the ends: 1 / 2 - 1
  // = -0.5. {100, 50, 100} keeps its drawdown of 50 / 100 - 1 = -0.5 after the recovery.
  const std::vector<SeriesCase> cases = {
      {"no points",
       {},
       {{"last_value", kNaN},
        {"min", kNaN},
        {"max", kNaN},
        {"sum", 0.0},
        {"mean", kNaN},
        {"return", kNaN},
        {"abs_return", kNaN},
        {"sharpe_ratio", kNaN},
        {"sortino_ratio", kNaN},
        {"calmar_ratio", kNaN},
        {"max_drawdown", kNaN},
        {"volatility", kNaN}}},
      {"one point",
       {5},
       {{"last_value", 5},
        {"min", 5},
        {"max", 5},
        {"sum", 5},
        {"mean", 5},
        {"return", kNaN},
        {"abs_return", kNaN},
        {"sharpe_ratio", kNaN},
        {"sortino_ratio", kNaN},
        {"calmar_ratio", kNaN},
        {"max_drawdown", 0.0},
        {"volatility", kNaN}}},
      // One return: no deviation, and the drawdown over that single later value is 0.
      {"two points",
       {5, 4},
       {{"last_value", 4},
        {"min", 4},
        {"max", 5},
        {"sum", 9},
        {"mean", 4.5},
        {"return", -0.2},
        {"abs_return", 1},
        {"sharpe_ratio", kNaN},
        {"sortino_ratio", kNaN},
        {"calmar_ratio", kInf},
        {"max_drawdown", -0.2},
        {"volatility", kNaN}}},
      {"a NaN among the values",
       {2, kNaN, 1},
       {{"last_value", 1}, {"min", 1}, {"max", 2}, {"sum", kNaN}, {"mean", kNaN}, {"return", -0.5}}},
      {"all NaN", {kNaN, kNaN}, {{"min", kNaN}, {"max", kNaN}}},
      {"first value zero", {0, 5}, {{"return", kInf}, {"abs_return", 5}}},
      {"rising", {1, 2, 3}, {{"max_drawdown", 0.0}, {"calmar_ratio", -kInf}}},
      {"fall and recovery", {100, 50, 100}, {{"max_drawdown", -0.5}}},
  };
  for (const auto& c : cases) {
    const auto series = regular(c.values);
    for (const auto& [name, expected] : c.expected)
      expect_same(apply(name.c_str(), series), expected, std::string(c.what) + " / " + name);
  }
}

TEST(MetricFunctions, FinancialFunctionsUseTheWholeSeriesAsOneWindow) {
  const auto prices = regular({100, 110, 99, 121, 118});
  // Five daily prices span four days. max_drawdown is called with one day more, so that all five
  // prices count: its largest fall is from 110 to 99, or -0.1.
  const auto window = 4 * kDay;
  const struct {
    const char* name;
    std::expected<SingleTimeseries, metrics::MetricsError> direct;
  } cases[] = {
      {"volatility", metrics::rolling_volatility(prices, kDay, window)},
      {"sharpe_ratio", metrics::rolling_sharpe_ratio(prices, kDay, window, 0.0)},
      {"sortino_ratio", metrics::rolling_sortino_ratio(prices, kDay, window, 0.0)},
      {"calmar_ratio", metrics::rolling_calmar_ratio(prices, kDay, window, 0.0)},
      {"max_drawdown", metrics::rolling_max_drawdown(prices, kDay, window + kDay)},
  };
  for (const auto& c : cases) {
    // Exactly one point shows that the window covered the series once; it also makes reading
    // element 0 below valid.
    ASSERT_TRUE(c.direct.has_value() && c.direct->len() == 1) << c.name;
    // Compared without tolerance: the named function has to give the same bits as the direct call.
    EXPECT_EQ(apply(c.name, prices), c.direct->value_data()[0]) << c.name;
  }
}

TEST(MetricFunctions, DailyFlagMarksTheFinancialFunctions) {
  // ewma carries the flag and can be looked up, although calling it gives an error.
  const std::map<std::string, bool> daily = {{"last_value", false},  {"min", false},         {"max", false},
                                             {"sum", false},         {"mean", false},        {"return", false},
                                             {"abs_return", false},  {"sharpe_ratio", true}, {"sortino_ratio", true},
                                             {"calmar_ratio", true}, {"max_drawdown", true}, {"volatility", true},
                                             {"ewma", true}};
  for (const auto& [name, flag] : daily) {
    auto function = lookup_metric_function(name);
    ASSERT_TRUE(function.has_value()) << name;
    EXPECT_EQ(function->daily, flag) << name;
    EXPECT_EQ(function->name, name);
  }
  EXPECT_EQ(kDailyPeriod, std::chrono::seconds(86'400));
}

TEST(MetricFunctions, Errors) {
  // Names match exactly: case counts, a trailing blank is not trimmed and a prefix such as `ewm`
  // is not completed. The message quotes the name as it was given.
  for (const char* name : {"Sum", "sum ", "", "ewm"}) {
    auto missing = lookup_metric_function(name);
    ASSERT_FALSE(missing.has_value()) << name;
    EXPECT_EQ(missing.error().message(), std::string("Undefined metric function '") + name + "'");
  }

  auto ewma = lookup_metric_function("ewma");
  ASSERT_TRUE(ewma.has_value());
  EXPECT_EQ((*ewma)(regular({1, 2, 3})).error().message(), "function ewma not yet implemented");

  // The points lie a day apart, but no sampling is declared, and the financial functions do not
  // infer one from the timestamps.
  auto unsampled = SingleTimeseries::create(metrics::testing::instants({0 * kDay, kDay}), {1, 2}, std::nullopt);
  ASSERT_TRUE(unsampled.has_value());
  for (const char* name : {"sharpe_ratio", "sortino_ratio", "calmar_ratio", "max_drawdown", "volatility"}) {
    auto result = (*lookup_metric_function(name))(*unsampled);
    ASSERT_FALSE(result.has_value()) << name;
    EXPECT_EQ(result.error().message(), "Inconsistent sampling") << name;
  }
  // Reductions ignore the sampling.
  EXPECT_EQ(apply("sum", *unsampled), 3.0);

  // A sampling too fine to split windows is passed on, not a crash.
  const auto fine = regular({1, 2, 3}, std::chrono::microseconds(10));
  auto too_fine = (*lookup_metric_function("volatility"))(fine);
  ASSERT_FALSE(too_fine.has_value());
  EXPECT_EQ(too_fine.error().message(), "sampling period must be at least one millisecond");
}

}  // namespace
}  // namespace kvq::lang
