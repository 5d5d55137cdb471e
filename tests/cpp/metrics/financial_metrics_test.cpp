/*
 * Checks the rolling return, volatility, Sharpe, Sortino, drawdown and Calmar calculations on
 * short price series. Tests of a single metric work out the expected number from the prices or
 * combine the results of simpler metrics. Tests of shared rules loop over one table of metrics and
 * give them the same sampling and window. The fixture spaces points a day apart from a fixed start
 * unless told otherwise, so expected instants are written as offsets from that start. A
 * calculation returns either a series or an error, so success is asserted before values are read.
 */
#include "kvq/metrics/financial_metrics.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>

#include "kvq/metrics/returns_timeseries.hpp"
#include "metrics/series_fixture.hpp"

namespace kvq::metrics {
namespace {

using testing::at;
using testing::instants;
using testing::kDay;
using testing::kHour;
using testing::regular;
using testing::values_of;

using Metric = std::function<std::expected<SingleTimeseries, MetricsError>(const SingleTimeseries&, Duration sampling,
                                                                           Duration window)>;

// Gives the metrics one call shape so that a single loop can run them.
struct NamedMetric {
  const char* name;
  Metric run;
  // Decides the expected lengths and instants: n prices give n - 1 returns, and the first return
  // falls on the second price's instant.
  bool on_returns;  // reads the series as returns (one point fewer)
};

// The table is built on the first call and shared by later ones. Metric has no place for a fourth
// argument, so the entries that need one pass 0.0.
const std::vector<NamedMetric>& all_metrics() {
  static const std::vector<NamedMetric> metrics = {
      {"annualized_return", [](const auto& s, Duration p, Duration w) { return annualized_return(s, p, w); }, true},
      {"volatility", [](const auto& s, Duration p, Duration w) { return rolling_volatility(s, p, w); }, true},
      {"sharpe", [](const auto& s, Duration p, Duration w) { return rolling_sharpe_ratio(s, p, w, 0.0); }, true},
      {"sortino", [](const auto& s, Duration p, Duration w) { return rolling_sortino_ratio(s, p, w, 0.0); }, true},
      {"max_drawdown", [](const auto& s, Duration p, Duration w) { return rolling_max_drawdown(s, p, w); }, false},
      {"calmar", [](const auto& s, Duration p, Duration w) { return rolling_calmar_ratio(s, p, w, 0.0); }, true},
  };
  return metrics;
}

// The tolerance scales with the expected value, so an expected 0 demands equality, and a NaN on
// either side fails.
void expect_relative(double actual, double expected, double tolerance = 1e-12) {
  EXPECT_NEAR(actual, expected, std::abs(expected) * tolerance) << "expected " << expected;
}

TEST(AnnualizedReturn, CompoundsTheWindowAndAnnualisesIt) {
  const auto prices = regular({100, 110, 99, 121});
  auto result = annualized_return(prices, kDay, 3 * kDay);
  ASSERT_TRUE(result.has_value()) << result.error().message();
  ASSERT_EQ(result->len(), 1u);
  EXPECT_EQ(result->timestamps()[0], at(3 * kDay));
  // The returns compound to 1.1 * 0.9 * (121 / 99) = 1.21, the last price over the first, and the
  // exponent 365 / 3 stretches three days to a year. Such a large power also magnifies rounding,
  // hence the wider tolerance.
  expect_relative(result->value_data()[0], std::pow(1.21, 365.0 / 3.0) - 1.0, 1e-11);
}

TEST(AnnualizedReturn, OneSamplingPeriodAnnualisesEachReturn) {
  const auto prices = regular({100, 110, 99});
  auto result = annualized_return(prices, kDay, kDay);
  ASSERT_TRUE(result.has_value());
  ASSERT_EQ(result->len(), 2u);
  // A window of one return has nothing to compound, so the exponent is the full 365.
  expect_relative(result->value_data()[0], std::pow(1.1, 365.0) - 1.0, 1e-11);
  expect_relative(result->value_data()[1], std::pow(0.9, 365.0) - 1.0, 1e-11);
}

TEST(AnnualizedReturn, UncheckedSeriesWithUnevenWindowsIsRefused) {
  // Without a declared sampling nothing ties the windows to the sampling
  // argument; the result could not be a sampled series.
  auto prices = SingleTimeseries::create(instants({0 * kDay, kDay, 3 * kDay, 4 * kDay}), {1, 2, 3, 4}, std::nullopt);
  ASSERT_TRUE(prices.has_value());
  // With one return per window the results would fall on days 1, 3 and 4, which no single sampling
  // describes.
  auto result = annualized_return(*prices, kDay, kDay);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "Incompatible sampling");
  // One window needs no spacing.
  EXPECT_TRUE(annualized_return(*prices, kDay, 3 * kDay).has_value());
}

TEST(MaxDrawdown, LargestFallFromTheRunningPeak) {
  auto falling = rolling_max_drawdown(regular({100, 120, 90, 130}), kDay, 4 * kDay);
  ASSERT_TRUE(falling.has_value());
  // The fall is a negative fraction of the highest price so far in the window: (90 - 120) / 120 =
  // -0.25. The later high of 130 does not lessen it.
  EXPECT_EQ(values_of(*falling), (std::vector<double>{-0.25}));

  auto rising = rolling_max_drawdown(regular({100, 101, 102}), kDay, 3 * kDay);
  ASSERT_TRUE(rising.has_value());
  EXPECT_EQ(values_of(*rising), (std::vector<double>{0.0}));

  // A window of two periods covers two prices here, not two returns. Each window starts with a new
  // peak: 100 to 50 gives -0.5, 50 to 100 gives 0, and 100 to 80 gives -0.2.
  auto rolling = rolling_max_drawdown(regular({100, 50, 100, 80}), kDay, 2 * kDay);
  ASSERT_TRUE(rolling.has_value());
  EXPECT_EQ(values_of(*rolling), (std::vector<double>{-0.5, 0.0, -0.2}));

  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The NaN price neither becomes the peak nor spoils the result: 50 is still measured against
  // 100.
  auto gap = rolling_max_drawdown(regular({100, nan, 50}), kDay, 3 * kDay);
  ASSERT_TRUE(gap.has_value());
  EXPECT_EQ(values_of(*gap), (std::vector<double>{-0.5}));
}

TEST(RollingVolatility, SampleDeviationOverRootYears) {
  const auto prices = regular({100, 110, 99, 121});
  auto result = rolling_volatility(prices, kDay, 3 * kDay);
  ASSERT_TRUE(result.has_value());
  const double r[] = {110.0 / 100 - 1, 99.0 / 110 - 1, 121.0 / 99 - 1};
  const double mean = (r[0] + r[1] + r[2]) / 3;
  // Three returns are divided by 2, one less than their number, which makes this the sample
  // deviation.
  const double sd =
      std::sqrt(((r[0] - mean) * (r[0] - mean) + (r[1] - mean) * (r[1] - mean) + (r[2] - mean) * (r[2] - mean)) / 2);
  ASSERT_EQ(result->len(), 1u);
  // The divisor is the square root of the whole window in years, 3 / 365, and not that of one
  // sampling period.
  expect_relative(result->value_data()[0], sd / std::sqrt(3.0 / 365.0));
}

TEST(RollingSharpeRatio, ExcessReturnOverVolatility) {
  const auto prices = regular({100, 110, 99, 121, 115});
  auto sharpe = rolling_sharpe_ratio(prices, kDay, 3 * kDay, 0.05);
  auto yearly = annualized_return(prices, kDay, 3 * kDay);
  auto vol = rolling_volatility(prices, kDay, 3 * kDay);
  ASSERT_TRUE(sharpe && yearly && vol);
  ASSERT_EQ(sharpe->len(), 2u);
  // The ratio is compared exactly with its separately computed parts, so a change in the order of
  // the arithmetic can fail this test even when the result is only a rounding step away.
  for (std::size_t i = 0; i < 2; ++i)
    EXPECT_EQ(sharpe->value_data()[i], (yearly->value_data()[i] - 0.05) / vol->value_data()[i]);
  // Five prices give four returns and so two windows of three. Each is stamped with its last
  // instant, day 3 and day 4.
  EXPECT_EQ(std::vector<Instant>(sharpe->timestamps().begin(), sharpe->timestamps().end()),
            instants({3 * kDay, 4 * kDay}));
}

TEST(RollingSortinoRatio, DeviationOfTheNegativeReturnsOnly) {
  // Returns -0.1, +0.2, -0.25: the negatives are -0.1 and -0.25.
  const auto prices = regular({100, 90, 108, 81});
  auto sortino = rolling_sortino_ratio(prices, kDay, 3 * kDay, 0.0);
  auto yearly = annualized_return(prices, kDay, 3 * kDay);
  ASSERT_TRUE(sortino && yearly);
  const double neg[] = {90.0 / 100 - 1, 81.0 / 108 - 1};
  const double mean = (neg[0] + neg[1]) / 2;
  // Deviations are taken from the mean of the negative returns, not from zero. With two of them
  // the sample divisor is 1, so none is written.
  const double downside =
      std::sqrt((neg[0] - mean) * (neg[0] - mean) + (neg[1] - mean) * (neg[1] - mean)) / std::sqrt(3.0 / 365.0);
  ASSERT_EQ(sortino->len(), 1u);
  expect_relative(sortino->value_data()[0], yearly->value_data()[0] / downside);

  // A single negative return leaves the downside undefined.
  auto one_negative = rolling_sortino_ratio(regular({100, 90, 108, 120}), kDay, 3 * kDay, 0.0);
  ASSERT_TRUE(one_negative.has_value());
  // Prices 100, 90, 108, 120 fall only once, and the sample deviation of one value is 0 / 0, which
  // is NaN.
  EXPECT_TRUE(std::isnan(one_negative->value_data()[0]));
}

TEST(RollingCalmarRatio, PairsEachReturnWindowWithTheDrawdownEndingWithIt) {
  // Drawdowns over two prices: -0.2, -0.25, 0. The return window over prices
  // 0..2 pairs with the drawdown of prices 1..2 (-0.25), not 0..1 (-0.2).
  const auto prices = regular({100, 80, 60, 90});
  auto calmar = rolling_calmar_ratio(prices, kDay, 2 * kDay, 0.0);
  auto yearly = annualized_return(prices, kDay, 2 * kDay);
  ASSERT_TRUE(calmar && yearly);
  // Four prices hold two windows of two returns but three windows of two prices, so the first
  // drawdown has no partner.
  ASSERT_EQ(calmar->len(), 2u);
  EXPECT_EQ(calmar->timestamps()[0], at(2 * kDay));
  // The drawdown is negated before dividing, so a gain over a falling window gives a positive
  // ratio: -0.25 becomes 0.25.
  EXPECT_EQ(calmar->value_data()[0], yearly->value_data()[0] / 0.25);
  // The second return window runs from 80 to 90, a gain, while its drawdown over 60 and 90 is 0.
  // Negated, that is -0.0, and a positive number over -0.0 is minus infinity.
  EXPECT_EQ(calmar->value_data()[1], -std::numeric_limits<double>::infinity());
}

TEST(RollingCalmarRatio, NoFallDividesByNegativeZero) {
  auto rising = rolling_calmar_ratio(regular({100, 101, 102}), kDay, 2 * kDay, 0.0);
  ASSERT_TRUE(rising.has_value());
  EXPECT_EQ(values_of(*rising), (std::vector<double>{-std::numeric_limits<double>::infinity()}));

  // With no change in price the return is 0 as well, and 0 / -0.0 is NaN rather than an infinity.
  auto flat = rolling_calmar_ratio(regular({100, 100, 100}), kDay, 2 * kDay, 0.0);
  ASSERT_TRUE(flat.has_value());
  ASSERT_EQ(flat->len(), 1u);
  EXPECT_TRUE(std::isnan(flat->value_data()[0]));
}

TEST(RollingMetrics, ReturnSeriesAreNotConvertedAgain) {
  const auto prices = regular({100, 110, 99, 121});
  auto returns = prices.returns();
  ASSERT_TRUE(returns.has_value());
  // This type marks the values as returns already, so a metric must use them as they stand.
  const ReturnsTimeseries held((*returns).get());
  auto from_prices = rolling_sharpe_ratio(prices, kDay, 3 * kDay, 0.0);
  // Converting the three returns once more would leave two points, too few for a single window of
  // three.
  auto from_returns = rolling_sharpe_ratio(held, kDay, 3 * kDay, 0.0);
  ASSERT_TRUE(from_prices && from_returns);
  EXPECT_EQ(values_of(*from_prices), values_of(*from_returns));
}

TEST(RollingMetrics, OneSamplingPeriodWindows) {
  const auto prices = regular({100, 110, 99, 121});
  for (const auto& metric : all_metrics()) {
    auto result = metric.run(prices, kDay, kDay);
    ASSERT_TRUE(result.has_value()) << metric.name;
    // Four prices give four drawdowns but only three returns, one for each window.
    EXPECT_EQ(result->len(), metric.on_returns ? 3u : 4u) << metric.name;
    for (double v : result->value_data()) {
      const std::string name = metric.name;
      if (name == "max_drawdown") {
        // A lone price is its own peak, so there is nothing to fall from.
        EXPECT_EQ(v, 0.0);
      } else if (name == "volatility" || name == "sharpe" || name == "sortino") {
        // These divide by, or are, a sample deviation, which a single return does not have. The
        // two remaining metrics have their length checked here but not their values.
        EXPECT_TRUE(std::isnan(v)) << name;
      }
    }
  }
}

TEST(RollingMetrics, ZeroWindowGivesNaNOnTheInputInstants) {
  // Any other window shorter than the sampling is not a whole number of periods.
  const auto prices = regular({100, 110, 99});
  for (const auto& metric : all_metrics()) {
    // A zero window is accepted, not refused: the result keeps the instants and the sampling, and
    // has NaN at each point.
    auto result = metric.run(prices, kDay, Duration::zero());
    ASSERT_TRUE(result.has_value()) << metric.name;
    const auto expected = metric.on_returns ? instants({kDay, 2 * kDay}) : instants({0 * kDay, kDay, 2 * kDay});
    EXPECT_EQ(std::vector<Instant>(result->timestamps().begin(), result->timestamps().end()), expected) << metric.name;
    for (double v : result->value_data()) EXPECT_TRUE(std::isnan(v)) << metric.name;
    EXPECT_EQ(result->sampling(), kDay);
  }
}

TEST(RollingMetrics, WindowLongerThanTheSeriesIsEmpty) {
  const auto prices = regular({100, 110, 99});
  for (const auto& metric : all_metrics()) {
    // Too few points for one window is an empty result and not an error, so callers must check the
    // length before reading a value.
    auto result = metric.run(prices, kDay, 10 * kDay);
    ASSERT_TRUE(result.has_value()) << metric.name;
    EXPECT_TRUE(result->is_empty()) << metric.name;
  }
}

TEST(RollingMetrics, WholeSeriesWindowGivesOneValue) {
  // How the expression language calls them: n daily points, one window.
  const auto prices = regular({100, 104, 97, 103, 110});
  for (const auto& metric : all_metrics()) {
    // Five prices hold four returns, so four days already span the series for the metrics on
    // returns, while the drawdown counts prices and needs five. Both windows end on day 4.
    const Duration window = metric.on_returns ? 4 * kDay : 5 * kDay;
    auto result = metric.run(prices, kDay, window);
    ASSERT_TRUE(result.has_value()) << metric.name;
    EXPECT_EQ(result->len(), 1u) << metric.name;
    EXPECT_EQ(result->timestamps()[0], at(4 * kDay)) << metric.name;
  }
}

TEST(RollingMetrics, SamplingAndWindowErrors) {
  const auto prices = regular({100, 110, 99, 121});
  struct Case {
    const char* what;
    Duration sampling;
    Duration window;
    const char* message;  // nullptr: only the kind is fixed
    MetricsError::Kind kind;
  };
  // Each case breaks one rule. 36 hours is one and a half daily periods; one day is exactly two
  // periods of 12 hours, so there the mismatch with the daily series is what gets reported.
  const std::vector<Case> cases = {
      {"36 hours over days", kDay, 36 * kHour, "rolling window duration must be an exact number of sampling period",
       MetricsError::Kind::WindowNotMultipleOfSampling},
      {"sampling argument of 12 hours", 12 * kHour, kDay, "Incompatible sampling",
       MetricsError::Kind::IncompatibleSampling},
      {"negative window", kDay, -2 * kDay, nullptr, MetricsError::Kind::NegativeWindow},
  };
  for (const auto& c : cases) {
    for (const auto& metric : all_metrics()) {
      if (c.kind == MetricsError::Kind::IncompatibleSampling && std::string(metric.name) == "annualized_return")
        continue;  // it makes no checks of its own
      auto result = metric.run(prices, c.sampling, c.window);
      ASSERT_FALSE(result.has_value()) << c.what << " / " << metric.name;
      EXPECT_EQ(result.error().kind(), c.kind) << c.what << " / " << metric.name;
      if (c.message) {
        EXPECT_EQ(result.error().message(), c.message);
      }
    }
  }

  // A sampling below one millisecond cannot split windows.
  const Duration tiny = std::chrono::microseconds(100);
  // The step matches the declared sampling and the window is exactly two steps, which leaves the
  // short step as the only cause of refusal.
  const auto fine = regular({1, 2, 3}, tiny);
  for (const auto& metric : all_metrics()) {
    auto result = metric.run(fine, tiny, 2 * tiny);
    ASSERT_FALSE(result.has_value()) << metric.name;
    EXPECT_EQ(result.error().kind(), MetricsError::Kind::SamplingTooShort) << metric.name;
  }
}

}  // namespace
}  // namespace kvq::metrics
