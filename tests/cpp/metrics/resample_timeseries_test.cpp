/*
 * Checks the resampling of a series onto a regular grid, and the straight-line interpolation
 * between two points. The grid starts at the first point and takes as many whole periods as fit in
 * the span, so a tail shorter than a period is dropped. Inputs are mostly built without a declared
 * sampling, which lets their points be unevenly spaced. Refused periods are told apart by the kind
 * of error, while interpolating outside the two points throws.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "kvq/metrics/resample_timeseries.hpp"
#include "metrics/series_fixture.hpp"

namespace kvq::metrics {
namespace {

using testing::at;
using testing::instants;
using testing::kDay;
using testing::kHour;
using testing::values_of;

// Declares no sampling, so uneven gaps pass validation. The offsets must still increase and match
// the values in number, because the failed check would not stop the function before it reads the
// series.
SingleTimeseries irregular(const std::vector<Duration>& offsets, const std::vector<double>& values) {
  auto series = SingleTimeseries::create(instants(offsets), values, std::nullopt);
  EXPECT_TRUE(series.has_value());
  return std::move(*series);
}

struct ResampleCase {
  const char* name;
  std::vector<Duration> offsets;
  std::vector<double> values;
  std::vector<Duration> expected_offsets;
  std::vector<double> expected_values;
};

TEST(ResampleTimeseries, InterpolatesInOnePassOverThePoints) {
  // The second case shows which points count. The value at 24 h lies on the line from the 0 h
  // point to the 36 h point: 10 + 30 * 24 / 36 = 30. Starting from the skipped 12 h point would
  // give 28.
  const std::vector<ResampleCase> cases = {
      {"gap filled between its neighbours",
       {0 * kDay, kDay, 3 * kDay},
       {10, 20, 40},
       {0 * kDay, kDay, 2 * kDay, 3 * kDay},
       {10, 20, 30, 40}},
      {"points between buckets are skipped",
       {0 * kHour, 6 * kHour, 12 * kHour, 36 * kHour},
       {10, 14, 16, 40},
       {0 * kDay, kDay},
       {10, 30}},
      {"span shorter than the period keeps the first point", {0 * kHour, 23 * kHour}, {10, 20}, {0 * kDay}, {10}},
      {"bucket before the current point interpolates backwards",
       {0 * kHour, 12 * kHour, 60 * kHour},
       {0, 12, 60},
       {0 * kDay, kDay, 2 * kDay},
       {0, 24, 48}},
  };
  for (const auto& c : cases) {
    auto resampled = resample_timeseries(irregular(c.offsets, c.values), kDay);
    ASSERT_TRUE(resampled.has_value()) << c.name << ": " << resampled.error().message();
    EXPECT_EQ(resampled->sampling(), kDay) << c.name;
    EXPECT_EQ(std::vector<Instant>(resampled->timestamps().begin(), resampled->timestamps().end()),
              instants(c.expected_offsets))
        << c.name;
    EXPECT_EQ(values_of(*resampled), c.expected_values) << c.name;
  }
}

TEST(ResampleTimeseries, EmptySeriesTakesThePeriod) {
  auto resampled = resample_timeseries(irregular({}, {}), kDay);
  ASSERT_TRUE(resampled.has_value());
  EXPECT_TRUE(resampled->is_empty());
  // An empty series has no spacing to measure, yet it still declares the requested period.
  EXPECT_EQ(resampled->sampling(), kDay);
}

TEST(ResampleTimeseries, NoPeriodDropsTheSampling) {
  const auto daily = testing::regular({1, 2, 3});
  auto resampled = resample_timeseries(daily, std::nullopt);
  ASSERT_TRUE(resampled.has_value());
  // Without a period the values stay as they are and the daily sampling of the input is not
  // carried over.
  EXPECT_EQ(resampled->sampling(), std::nullopt);
  EXPECT_EQ(values_of(*resampled), values_of(daily));
}

TEST(ResampleTimeseries, RefusesPeriodsThatCannotSplitTheSpan) {
  const auto series = irregular({0 * kDay, kDay}, {1, 2});
  struct Case {
    Duration period;
    MetricsError::Kind kind;
  };
  const std::vector<Case> cases = {
      {Duration::zero(), MetricsError::Kind::InvalidNegativeSampling},
      {-kDay, MetricsError::Kind::InvalidNegativeSampling},
      {std::chrono::microseconds(500), MetricsError::Kind::SamplingTooShort},
      // 1 ms per bucket over 30 days exceeds the bucket count.
      {std::chrono::milliseconds(1), MetricsError::Kind::TooManyBuckets},
  };
  // Thirty days hold 2,592,000,000 periods of 1 ms. The one-day series would hold only 86,400,000,
  // so that case gets this longer input.
  const auto month = irregular({0 * kDay, 30 * kDay}, {1, 2});
  for (const auto& c : cases) {
    const auto& input = c.kind == MetricsError::Kind::TooManyBuckets ? month : series;
    auto resampled = resample_timeseries(input, c.period);
    ASSERT_FALSE(resampled.has_value()) << c.period.count();
    EXPECT_EQ(resampled.error().kind(), c.kind) << resampled.error().message();
  }
  EXPECT_EQ(resample_timeseries(series, -kDay).error().message(), "Invalid negative sampling");
}

TEST(ResampleTimeseries, PeriodWithSubMillisecondPartCanOvershootTheLastPoint) {
  // 2 ms spans two whole-millisecond periods of 1.0005 ms, but the second
  // bucket lands after the last point.
  const auto series = irregular({Duration::zero(), std::chrono::milliseconds(2)}, {1, 2});
  // The two parts add up to 1.5 ms. Counted in whole milliseconds the period fits twice into the
  // span, but two full periods reach 3 ms, past the last point, with nothing left to interpolate
  // towards.
  auto resampled = resample_timeseries(series, std::chrono::microseconds(1'000) + std::chrono::nanoseconds(500'000));
  ASSERT_FALSE(resampled.has_value());
  EXPECT_EQ(resampled.error().message(), "Should not be empty");
}

TEST(InterpolateAt, CountsWholeSecondsAndGuardsItsBounds) {
  const SeriesPoint lower{at(Duration::zero()), 10.0};
  const SeriesPoint upper{at(std::chrono::seconds(4)), 20.0};
  // One of four seconds has passed, so the value is 10 + 10 * 1 / 4 = 12.5.
  EXPECT_EQ(interpolate_at(lower, upper, at(std::chrono::seconds(1))), 12.5);
  // 1.9 s counts as 1 whole second.
  EXPECT_EQ(interpolate_at(lower, upper, at(std::chrono::milliseconds(1'900))), 12.5);
  // The upper point belongs to the accepted range and the lower one does not. Anything outside is
  // a Panic, not an error value.
  EXPECT_EQ(interpolate_at(lower, upper, upper.first), 20.0);
  EXPECT_THROW((void)interpolate_at(lower, upper, lower.first), Panic);
  EXPECT_THROW((void)interpolate_at(lower, upper, at(std::chrono::seconds(5))), Panic);
  // Points less than a second apart give no finite slope.
  const SeriesPoint close{at(std::chrono::milliseconds(500)), 20.0};
  // Both the gap and the offset count as 0 whole seconds, so a slope of 10 / 0 is multiplied by 0,
  // which gives NaN.
  EXPECT_TRUE(std::isnan(interpolate_at(lower, close, at(std::chrono::milliseconds(200)))));
}

}  // namespace
}  // namespace kvq::metrics
