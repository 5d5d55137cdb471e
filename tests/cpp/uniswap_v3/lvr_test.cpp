#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "kvq/uniswap_v3/collector/lvr.hpp"

namespace kvq::uniswap_v3 {
namespace {

// Simulated blocks: 12 seconds each, block 0 has no block before it.
const sim::SimulationTime kTime{0, std::nullopt, sim::SimulationBlockProvider{}};
constexpr double kBlockYears = 12.0 / 31'536'000.0;

double squared(double x) { return x * x; }

TEST(Lvr, TheNewObservationsWeightIsOneMinusTheDecayInDoubles) {
  EXPECT_EQ(kEwmaWeight, 0.06000000000000005);
  EXPECT_NE(kEwmaWeight, 0.06);
}

// Two updates in one block, then one three blocks later: the second update of a block
// measures its return from the price before the block and leaves the average alone; the
// next block takes the last squared return in and decays it once per block without one.
TEST(Lvr, TheAverageTakesEachBlocksLastReturnAndDecaysOverQuietBlocks) {
  ProtocolLvr s{10, 100.0, 100.0, 0.0, 0.0};
  EXPECT_EQ(update_ewma_volatility(s, sim::ClockReading(kTime, 11), 121.0), 12);
  EXPECT_EQ(s, (ProtocolLvr{11, 121.0, 100.0, squared(121.0 / 100.0 - 1.0) / kBlockYears, 0.0}));

  update_ewma_volatility(s, sim::ClockReading(kTime, 11), 110.0);
  const double last_return = squared(110.0 / 100.0 - 1.0) / kBlockYears;
  EXPECT_EQ(s, (ProtocolLvr{11, 110.0, 100.0, last_return, 0.0}));

  update_ewma_volatility(s, sim::ClockReading(kTime, 14), 99.0);
  const double average = (0.06000000000000005 * last_return + 0.94 * 0.0) * (0.94 * 0.94);
  EXPECT_EQ(s, (ProtocolLvr{14, 99.0, 110.0, squared(99.0 / 110.0 - 1.0) / kBlockYears, average}));
}

// Block 0 has no time before it: its return carries no variance, where dividing by its
// zero duration would make every later figure infinite or NaN.
TEST(Lvr, AZeroLengthBlockCarriesNoVariance) {
  for (const double price : {1.0, 2.0}) {
    ProtocolLvr s{0, 1.0, 1.0, 0.0, 0.0};
    EXPECT_EQ(update_ewma_volatility(s, sim::ClockReading(kTime, 0), price), 0);
    EXPECT_EQ(s.current_vol_delta, 0.0) << price;
    PositionLvr p{3.0, 0.0, 0.0};
    update_position_lvr(p, lvr_step(s, sim::ClockReading(kTime, 5)), 3.0);
    EXPECT_TRUE(std::isfinite(p.lvr));
    EXPECT_EQ(p.lvr, 0.0);
  }
}

// The integral runs one step per block from the last update, each step one block long,
// over the square of the average.
TEST(Lvr, IntegratedVarianceSumsTheSquaredAverageOverEachBlock) {
  const ProtocolLvr s{5, 4.0, 1.0, 0.5, 0.25};
  const double a1 = 0.94 * 0.25 + 0.06000000000000005 * 0.5;
  const double a2 = 0.94 * a1;
  const double a3 = 0.94 * a2;
  const double expected = kBlockYears * a1 * a1 + kBlockYears * a2 * a2 + kBlockYears * a3 * a3;
  EXPECT_EQ(integrated_variance(s, kTime, 7), expected);
  EXPECT_EQ(integrated_variance(s, kTime, 3), expected);  // the distance counts, not the direction
  EXPECT_EQ(integrated_variance(s, kTime, 5), kBlockYears * a1 * a1);
}

// A pool observed block after block with one record: each observation extends the memo
// by its new steps and must give the sum of every step to the bit, also far past the
// point where the average has decayed to the smallest subnormal (where the sum stops
// early), after a jump back (which sums afresh) and for a new record or clock.
// Every step summed, none skipped: the sum the memo and the early stop must give.
double every_step_summed(const ProtocolLvr& s, std::uint64_t block) {
  double average = s.volatility;
  double sum = 0.0;
  for (std::uint64_t i = 0; i <= block - s.last_block; ++i) {
    average = 0.94 * average + (i == 0 ? 0.06000000000000005 * s.current_vol_delta : -0.0);
    sum += kBlockYears * average * average;
  }
  return sum;
}

TEST(Lvr, AMemoExtendedBlockByBlockGivesTheFreshSumToTheBit) {
  const ProtocolLvr s{5, 4.0, 1.0, 0.5, 0.25};
  VarianceMemo memo;
  for (std::uint64_t block : {5, 6, 9, 40, 41, 2000, 13'000, 13'001, 20'000, 7, 8}) {
    const double fresh = integrated_variance(s, kTime, block);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(fresh), std::bit_cast<std::uint64_t>(every_step_summed(s, block))) << block;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(integrated_variance(s, kTime, block, memo)),
              std::bit_cast<std::uint64_t>(fresh))
        << block;
  }
  const ProtocolLvr updated{20, 4.0, 1.0, 0.75, 0.5};
  EXPECT_EQ(integrated_variance(updated, kTime, 30, memo), integrated_variance(updated, kTime, 30));
  const sim::SimulationTime other{0, std::nullopt, sim::SimulationBlockProvider{}};
  EXPECT_EQ(integrated_variance(updated, other, 31, memo), integrated_variance(updated, other, 31));
  // A pool's requests step its positions' LVR through the same memo.
  for (std::uint64_t block : {21, 25, 3000, 26, 20}) {
    const sim::ClockReading clock(kTime, block);
    const LvrStep kept = lvr_step(updated, clock, &memo);
    const LvrStep fresh = lvr_step(updated, clock);
    EXPECT_EQ(kept.accrues, fresh.accrues) << block;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(kept.rate), std::bit_cast<std::uint64_t>(fresh.rate)) << block;
  }
}

// A pool keeps the duration of the block it last updated in for that block's later
// updates. Each update through the memo must leave the state an update dating the block
// afresh leaves, bit for bit: also when the memo was left under another clock whose
// block lasts otherwise, or under a clock since changed in place for a state the pool no
// longer holds.
TEST(Lvr, ABlocksDurationKeptForItsLaterUpdatesGivesWhatDatingItAfreshGives) {
  using std::chrono::seconds;
  const sim::SimulationTime listed{
      0, std::nullopt,
      sim::TessarulBlockProvider{{{10, sim::UtcTime{seconds{1'000}}}, {11, sim::UtcTime{seconds{1'030}}}}}};
  sim::SimulationTime reused = kTime;
  struct Update {
    const sim::SimulationTime* time;
    bool in_place;  // the clock copied into `reused`, which the update then reads
    std::uint64_t block;
    double price;
    std::optional<ProtocolLvr> state;  // the pool's state put back first
  };
  const ProtocolLvr start{10, 100.0, 100.0, 0.5, 0.25};
  const std::vector<Update> updates{
      {&kTime, false, 11, 121.0, std::nullopt},  {&kTime, false, 11, 110.0, std::nullopt},
      {&listed, false, 11, 105.0, std::nullopt}, {&listed, false, 11, 90.0, std::nullopt},
      {&kTime, false, 11, 95.0, std::nullopt},   {&kTime, false, 12, 96.0, std::nullopt},
      {&kTime, true, 11, 121.0, start},          {&listed, true, 11, 110.0, ProtocolLvr{11, 50.0, 40.0, 0.1, 0.2}},
  };
  BlockDurationMemo memo;
  ProtocolLvr kept = start;
  ProtocolLvr fresh = start;
  for (std::size_t i = 0; i < updates.size(); ++i) {
    const Update& u = updates[i];
    if (u.state) kept = fresh = *u.state;
    if (u.in_place) reused = *u.time;
    const sim::ClockReading clock(u.in_place ? reused : *u.time, u.block);
    EXPECT_EQ(update_ewma_volatility(kept, clock, u.price, &memo), update_ewma_volatility(fresh, clock, u.price)) << i;
    EXPECT_TRUE(same_bits(kept, fresh)) << i;
  }
}

TEST(Lvr, APositionAccruesAtItsOldActiveLiquidityOnlyInALaterBlock) {
  const ProtocolLvr s{5, 4.0, 1.0, 0.5, 0.25};
  PositionLvr p{2.0, 0.0, 1.0};
  update_position_lvr(p, lvr_step(s, sim::ClockReading(kTime, 5)), 7.0);
  EXPECT_EQ(p, (PositionLvr{7.0, 0.0, 1.0}));

  p = PositionLvr{2.0, 0.0, 1.0};
  update_position_lvr(p, lvr_step(s, sim::ClockReading(kTime, 8)), 0.0);
  EXPECT_EQ(p, (PositionLvr{0.0, 0.0, 1.0 + std::sqrt(4.0) * integrated_variance(s, kTime, 7) * 2.0 * 0.25}));

  // Out of range (no active liquidity) accrues nothing until it is back in range, even
  // when the variance has grown past what a double holds.
  const double before = p.lvr;
  update_position_lvr(p, lvr_step(s, sim::ClockReading(kTime, 9)), 0.0);
  EXPECT_EQ(p.lvr, before);
  const ProtocolLvr wild{5, 4.0, 1.0, 1e300, 1e300};
  update_position_lvr(p, lvr_step(wild, sim::ClockReading(kTime, 9)), 0.0);
  EXPECT_EQ(p.lvr, before);
}

}  // namespace
}  // namespace kvq::uniswap_v3
