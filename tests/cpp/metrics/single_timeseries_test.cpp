/*
 * Checks the series type that pairs increasing instants with values and may declare a sampling
 * period. A declared period has to agree with the real spacing, both when a series is built at
 * once and when points are pushed onto it. Bad input to construction comes back as an error with a
 * fixed text, while misuse such as a window of zero points throws Panic. Further tests cover what
 * is derived from a series: returns, rolling windows, iteration and the tail of a span.
 */
#include <gtest/gtest.h>

#include <string>

#include "kvq/metrics/returns_timeseries.hpp"
#include "kvq/metrics/single_timeseries.hpp"
#include "metrics/series_fixture.hpp"

namespace kvq::metrics {
namespace {

using testing::at;
using testing::instants;
using testing::kDay;
using testing::kHour;
using testing::regular;
using testing::values_of;

struct ConstructionCase {
  const char* name;
  std::vector<Duration> offsets;
  std::vector<double> values;
  // Empty means that no spacing is claimed, so uneven instants are then valid.
  std::optional<Duration> sampling;
  const char* error;  // nullptr when the series is valid
};

TEST(SingleTimeseries, ConstructionValidatesSamplingThenIntegrity) {
  // A series of one point or none has no gap that could contradict its sampling, so any positive
  // period is accepted. The last case breaks two rules, a negative period and two values for one
  // instant, and shows that the period is checked first.
  const std::vector<ConstructionCase> cases = {
      {"irregular without sampling", {0 * kDay, kDay, 3 * kDay}, {1, 2, 3}, std::nullopt, nullptr},
      {"regular with sampling", {0 * kDay, kDay, 2 * kDay}, {1, 2, 3}, kDay, nullptr},
      {"single point with any sampling", {0 * kDay}, {1}, 7 * kDay, nullptr},
      {"empty with sampling", {}, {}, kDay, nullptr},
      {"irregular declaring a day",
       {0 * kDay, kDay, 3 * kDay},
       {1, 2, 3},
       kDay,
       "Cheating sampling in timeseries; described as Some(86400s 0ns) but computed as None"},
      {"regular declaring another sampling",
       {0 * kDay, kDay},
       {1, 2},
       kHour,
       "Cheating sampling in timeseries; described as Some(3600s 0ns) but computed as Some(86400s 0ns)"},
      {"decreasing", {0 * kDay, 2 * kDay, kDay}, {1, 2, 3}, std::nullopt, "Timestamps should be in increasing order"},
      {"repeated instant", {kDay, kDay}, {1, 2}, std::nullopt, "Timestamps should be in increasing order"},
      {"more values than instants",
       {0 * kDay, kDay},
       {1, 2, 3},
       std::nullopt,
       "Length integrity failed, values: 3, timestamps: 2"},
      {"zero sampling", {}, {}, Duration::zero(), "Invalid negative sampling"},
      {"negative sampling before integrity", {0 * kDay}, {1, 2}, -kDay, "Invalid negative sampling"},
  };
  for (const auto& c : cases) {
    auto series = SingleTimeseries::create(instants(c.offsets), c.values, c.sampling);
    if (c.error == nullptr) {
      EXPECT_TRUE(series.has_value()) << c.name << ": " << series.error().message();
    } else {
      ASSERT_FALSE(series.has_value()) << c.name;
      EXPECT_EQ(series.error().message(), c.error) << c.name;
    }
  }
}

TEST(SingleTimeseries, CheckSamplingWantsTheExactDeclaredDuration) {
  const auto daily = regular({1, 2, 3});
  // The same length written in another unit is still equal; one nanosecond more is not.
  EXPECT_TRUE(daily.check_sampling(std::chrono::seconds(86'400)).has_value());
  const auto off_by_a_nanosecond = daily.check_sampling(std::chrono::seconds(86'400) + Duration(1));
  ASSERT_FALSE(off_by_a_nanosecond.has_value());
  EXPECT_EQ(off_by_a_nanosecond.error().message(), "Incompatible sampling");

  auto undeclared = SingleTimeseries::create(instants({0 * kDay, kDay}), {1, 2}, std::nullopt);
  ASSERT_TRUE(undeclared.has_value());
  // The points are a day apart, but the check looks at the declared sampling and not at the
  // measured one.
  EXPECT_EQ(undeclared->check_sampling(kDay).error().message(), "Incompatible sampling");
}

TEST(SingleTimeseries, ReturnsAreSimpleReturnsOnTheLaterInstants) {
  const auto prices = regular({100, 110, 99});
  auto returns = prices.returns();
  ASSERT_TRUE(returns.has_value());
  // The first star unwraps the expected result, the second reaches the series behind it.
  const auto& r = **returns;
  ASSERT_EQ(r.len(), 2u);
  // 110 / 100 - 1 is 0.1 and 99 / 110 - 1 is -0.1. Neither is exact in binary, hence the
  // tolerance.
  EXPECT_NEAR(r.value_data()[0], 0.1, 1e-15);
  EXPECT_NEAR(r.value_data()[1], -0.1, 1e-15);
  EXPECT_EQ(r.timestamps()[0], at(kDay));
  EXPECT_EQ(r.timestamps()[1], at(2 * kDay));
  EXPECT_EQ(r.sampling(), kDay);

  // One point or none leaves no pair to compare, which gives an empty series and not an error.
  for (const auto& tiny : {regular({5}), regular({})}) {
    auto none = tiny.returns();
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE((*none)->is_empty());
  }
}

TEST(SingleTimeseries, ReturnsSeriesLendsItself) {
  const ReturnsTimeseries held(regular({0.1, -0.2}));
  auto lent = held.returns();
  ASSERT_TRUE(lent.has_value());
  // Comparing addresses proves that nothing was copied; equal values in another object would fail.
  // The lent series therefore must not be used after its holder is gone.
  EXPECT_EQ(&**lent, &held.series());
}

TEST(SingleTimeseries, ComputedSamplingNeedsEvenSpacing) {
  EXPECT_EQ(SingleTimeseries::computed_sampling(instants({0 * kDay, kDay, 2 * kDay})), kDay);
  EXPECT_EQ(SingleTimeseries::computed_sampling(instants({0 * kDay, kDay, 3 * kDay})), std::nullopt);
  // A single instant has no gap to measure.
  EXPECT_EQ(SingleTimeseries::computed_sampling(instants({kDay})), std::nullopt);
}

TEST(SingleTimeseries, PushFollowsTheSampling) {
  auto series = SingleTimeseries::with_capacity(kDay, 2);
  ASSERT_TRUE(series.has_value());
  series->push(at(0 * kDay), 1.0);
  series->push(at(kDay), 2.0);
  EXPECT_EQ(values_of(*series), (std::vector<double>{1.0, 2.0}));
  // Day 3 straight after day 1 leaves out day 2 and so breaks the daily sampling.
  EXPECT_THROW(series->push(at(3 * kDay), 3.0), Panic);
  EXPECT_EQ(SingleTimeseries::with_capacity(-kDay, 1).error().message(), "Invalid negative sampling");
}

TEST(SingleTimeseries, RollingWindowsAndIteration) {
  const auto series = regular({1, 2, 3, 4});
  std::vector<double> window_sums;
  // Four points hold 4 - 3 + 1 = 2 windows of three, which overlap: 1 + 2 + 3 = 6 and 2 + 3 + 4 =
  // 9.
  for (const auto& w : series.rolling_windows(3)) {
    ASSERT_EQ(w.timestamps.size(), 3u);
    window_sums.push_back(w.values[0] + w.values[1] + w.values[2]);
  }
  EXPECT_EQ(window_sums, (std::vector<double>{6, 9}));
  // A window longer than the series gives no windows, whereas a size of zero has no meaning and
  // throws.
  EXPECT_TRUE(series.rolling_windows(5).empty());
  EXPECT_THROW((void)series.rolling_windows(0), Panic);

  std::vector<std::pair<Instant, double>> points;
  for (const auto& point : series.iter()) points.push_back(point);
  ASSERT_EQ(points.size(), 4u);
  EXPECT_EQ(points[3], (std::pair<Instant, double>{at(3 * kDay), 4.0}));
}

TEST(SingleTimeseries, FitToEndKeepsTheTail) {
  const std::vector<int> xs = {1, 2, 3};
  const auto tail = fit_to_end(std::span<const int>(xs), 2);
  EXPECT_EQ(std::vector<int>(tail.begin(), tail.end()), (std::vector<int>{2, 3}));
  // Asking for more elements than there are throws instead of returning a shorter tail.
  EXPECT_THROW((void)fit_to_end(std::span<const int>(xs), 4), Panic);
}

}  // namespace
}  // namespace kvq::metrics
