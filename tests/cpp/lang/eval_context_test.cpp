// The three questions evaluation asks of a block: a field's value there, a
// field's whole history as a series, and the instant a window bound stands for;
// and the block-to-time conversion under both clocks.
#include <gtest/gtest.h>

#include <cmath>

#include "kvq/lang/eval_context.hpp"
#include "lang/eval_world.hpp"

namespace {

using kvq::decimal::Decimal;
using kvq::metrics::Instant;
using namespace kvq::lang;
using namespace kvq::lang::testing;
using std::chrono::milliseconds;

// Only a field's last observation counts: dex_spot has entries at 1000 and 1001, so block 1001
// gives 2.50 with its trailing zero kept, 1002 finds it stale, and 1000 fails although it has an
// entry of its own. A recorded NaN is a value, not an error.
TEST(EvalContext, FieldValueIsTheObservationAtTheBlock) {
  EvalWorld w;
  w.observe("pool.dex_spot", kStart, "1.5");
  w.observe("pool.dex_spot", kStart + 1, "2.50");
  w.observe("pool.liquidity", kStart + 1, "NaN");
  const auto spot = field_of(w.registry(), "pool.dex_spot");

  EXPECT_EQ(w.at(kStart + 1).field_value(spot)->to_string(), "2.50");
  EXPECT_TRUE(w.at(kStart + 1).field_value(field_of(w.registry(), "pool.liquidity"))->is_nan());
  EXPECT_EQ(w.at(kStart + 2).field_value(spot).error().text(),
            "No metric pool.dex_spot available in block BlockNumber(1002), last available in block BlockNumber(1001)");
  EXPECT_EQ(w.at(kStart).field_value(spot).error().text(),
            "No metric pool.dex_spot available in block BlockNumber(1000), last available in block BlockNumber(1001)");
  const auto fees = field_of(w.registry(), "alice.pool.total_fees");
  EXPECT_EQ(w.at(kStart).field_value(fees).error().text(),
            "Metric name alice.pool.total_fees does not exist in simulation");
  EXPECT_EQ(w.at(kStart).field_series(fees).error().text(),
            "Metric name alice.pool.total_fees does not exist in simulation");
  w.history[fees];  // an empty history: no value, an empty series
  EXPECT_EQ(w.at(kStart).field_value(fees).error().text(),
            "Metric name alice.pool.total_fees does not exist in simulation");
  // The entry made above, though empty, turns the series from an error into a success of length
  // zero; the value still reports a missing metric.
  EXPECT_EQ(w.at(kStart).field_series(fees)->len(), 0u);
}

// Read in place wherever `field_value` has a value, and null wherever it has an error.
TEST(EvalContext, RecordedValueAgreesWithFieldValue) {
  EvalWorld w;
  w.observe("pool.dex_spot", kStart + 1, "2.50");
  const auto spot = field_of(w.registry(), "pool.dex_spot");
  const auto fees = field_of(w.registry(), "alice.pool.total_fees");
  const auto liquidity = field_of(w.registry(), "pool.liquidity");
  w.history[liquidity];  // recorded, but empty
  // Of these five situations only a read at the last entry's own block has a value; the other four
  // must give null.
  const struct {
    const char* label;
    kvq::fields::SimulationField read;
    std::uint64_t block;
  } cases[] = {
      {"at its block", spot, kStart + 1},   {"after it", spot, kStart + 2},   {"before it", spot, kStart},
      {"never recorded", fees, kStart + 1}, {"empty", liquidity, kStart + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const EvalContext context = w.at(c.block);
    const auto expected = context.field_value(c.read);
    const Decimal* in_place = context.recorded_value(c.read);
    ASSERT_EQ(in_place != nullptr, expected.has_value());
    if (in_place != nullptr) {
      EXPECT_EQ(in_place->to_string(), expected->to_string());
    }
  }
  // The pointer must be the address of the stored element, not of a copy, so it outlives the
  // temporary context but depends on the world's history staying alive and unchanged.
  ASSERT_NE(w.at(kStart + 1).recorded_value(spot), nullptr);
  EXPECT_EQ(w.at(kStart + 1).recorded_value(spot), &w.history.find(spot)->back().value);
}

// Blocks become instants 12 seconds apart counted from genesis: block 1000 falls 12,000 seconds
// after it and block 1010 another 120 seconds later. The NaN observation keeps its place as a
// floating-point NaN instead of being dropped, and the raw points carry no sampling period.
TEST(EvalContext, FieldSeriesDatesEveryObservation) {
  EvalWorld w;
  w.observe("pool.dex_spot", kStart, "1.5");
  w.observe("pool.dex_spot", kStart + 10, "NaN");
  const auto series = w.at(kStart + 10).field_series(field_of(w.registry(), "pool.dex_spot"));
  ASSERT_TRUE(series);
  EXPECT_FALSE(series->sampling());
  const Instant start = kvq::sim::kGenesis + std::chrono::seconds(12 * kStart);
  ASSERT_EQ(series->len(), 2u);
  EXPECT_EQ(series->timestamps()[0], start);
  EXPECT_EQ(series->timestamps()[1], start + std::chrono::seconds(120));
  EXPECT_EQ(series->value_data()[0], 1.5);
  EXPECT_TRUE(std::isnan(series->value_data()[1]));

  w.observe("pool.dex_spot", kStart + 10, "3");  // twice at one block: not increasing
  EXPECT_EQ(w.at(kStart + 10).field_series(field_of(w.registry(), "pool.dex_spot")).error().text(),
            "Timestamps should be in increasing order");
}

// A positive count lies before the evaluated block's time and a negative one after it, so
// delayed(Days, -365) is a year ahead.
BoundExpr delayed(TimeExpr::Unit unit, std::int64_t n) { return {BoundExpr::DelayedCurrentTime{{unit, n}}}; }
// The years count from the simulation's start, not from the evaluated block.
BoundExpr exact(Decimal years) { return {BoundExpr::ExactTime{years}}; }

// A year is 365 days throughout, so 1 is start + 365 days and -0.5 is 182.5 days, or
// 15,768,000,000 ms, before the start. A NaN year count gives the start itself, and last_update
// resolves to the same instant as the current time.
TEST(EvalContext, BoundTimes) {
  EvalWorld w;
  const Instant start = w.time.start_timestamp();
  const auto day = milliseconds(86'400'000);
  // At the start block the year arithmetic is exact.
  const auto at_start = w.at(kStart);
  EXPECT_EQ(*at_start.bound_time({BoundExpr::CurrentTime{}}), start);
  EXPECT_EQ(*at_start.bound_time({BoundExpr::LastUpdate{}}), start);
  EXPECT_EQ(*at_start.bound_time(delayed(TimeExpr::Unit::Days, 1)), start - day);
  EXPECT_EQ(*at_start.bound_time(delayed(TimeExpr::Unit::Days, -365)), start + 365 * day);
  EXPECT_EQ(*at_start.bound_time(exact(Decimal::nan())), start);
  EXPECT_EQ(*at_start.bound_time(exact(Decimal(1))), start + 365 * day);
  EXPECT_EQ(*at_start.bound_time(exact(*Decimal::from_str("-0.5"))), start - milliseconds(15'768'000'000));

  // Later, each delay is elapsed years minus the delay in years, truncated to
  // whole milliseconds: within a millisecond of the calendar difference.
  const auto later = w.at(kStart + 10 * kBlocksPerDay);
  // Ten days of 7200 blocks at 12 seconds each put this clock at start + 10 days; a delay of 3
  // days is then 10/365 - 3/365 years, which should land on day 7.
  const auto now = start + 10 * day;
  EXPECT_EQ(*later.bound_time({BoundExpr::CurrentTime{}}), now);
  const std::pair<BoundExpr, Instant> cases[] = {
      {delayed(TimeExpr::Unit::Weeks, 1), now - 7 * day},
      {delayed(TimeExpr::Unit::Days, 3), now - 3 * day},
      {delayed(TimeExpr::Unit::Hours, 5), now - milliseconds(5 * 3'600'000)},
      {delayed(TimeExpr::Unit::Minutes, 90), now - milliseconds(90 * 60'000)},
  };
  for (const auto& [bound, expected] : cases) {
    const auto got = later.bound_time(bound);
    ASSERT_TRUE(got);
    EXPECT_LE(std::chrono::abs(*got - expected), milliseconds(1)) << (*got - expected).count();
  }

  // Instants beyond what a time holds are an error, not an overflow.
  for (const char* years : {"100000000000000000000", "-400", "300"}) {
    const auto far = at_start.bound_time(exact(*Decimal::from_str(years)));
    ASSERT_FALSE(far) << years;
    EXPECT_TRUE(far.error().text().starts_with("Window bound ")) << far.error().text();
  }
  // 200 years still converts while 300 above does not, so the upper limit lies between the two.
  EXPECT_TRUE(at_start.bound_time(exact(Decimal(200))));
}

// With a start block of 0 the simulated clock puts block 0 at genesis and block 5 at 5 * 12 = 60
// seconds after it. The absent value stays in the output as a floating-point NaN.
TEST(BlockSeries, ConvertedWithTheClock) {
  const kvq::sim::SimulationTime simulated{0, std::nullopt, kvq::sim::SimulationBlockProvider{}};
  const BlockValue points[] = {{0, Decimal(2)}, {5, Decimal::nan()}};
  auto timed = block_series_to_time_series(simulated, points);
  ASSERT_TRUE(timed);
  EXPECT_EQ(timed->timestamps,
            (std::vector<Instant>{kvq::sim::kGenesis, kvq::sim::kGenesis + std::chrono::seconds(60)}));
  ASSERT_EQ(timed->values.size(), 2u);
  EXPECT_EQ(timed->values[0], 2.0);
  EXPECT_TRUE(std::isnan(timed->values[1]));

  // A historical clock that cannot date the first block ends the conversion;
  // an empty list never asks it.
  const kvq::sim::SimulationTime historical{100, std::nullopt,
                                            kvq::sim::TessarulBlockProvider{{{100, kvq::sim::kGenesis}}}};
  // The provider knows a single block, 100, so the first point can be dated and the second, one
  // block below the known range, fails the whole call; no partial series comes back.
  const BlockValue early[] = {{100, Decimal(1)}, {99, Decimal(1)}};
  auto refused = block_series_to_time_series(historical, early);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), kvq::sim::SimulatorError::Kind::UnderRangeBlockRetrieve);
  EXPECT_TRUE(block_series_to_time_series(historical, {})->timestamps.empty());
  // The same array cut to its first point converts, which shows that block 99 alone caused the
  // refusal.
  EXPECT_EQ(block_series_to_time_series(historical, std::span(early, 1))->timestamps[0], kvq::sim::kGenesis);
}

}  // namespace
