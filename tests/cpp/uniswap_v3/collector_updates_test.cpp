#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "kvq/serial/io.hpp"
#include "kvq/uniswap_v3/operations/collector_updates.hpp"
#include "kvq/uniswap_v3/state/pool_writer.hpp"

#include "uniswap_v3/pool_harness.hpp"

namespace kvq::uniswap_v3 {
namespace {

using testing::PoolHarness;
using testing::raw_burn;
using testing::raw_collect;
using testing::raw_swap;
using wideint::I24;
using wideint::I256;
using wideint::u128;
using wideint::U160;
using wideint::U256;

const U160 kSqrtPriceX96One = *U160::try_from(U256::pow2(96));

RawUniswapV3Action labelled_mint(std::int32_t lower, std::int32_t upper, u128 amount, const char* label) {
  return {RawMint{std::nullopt, PrefixTick{{I24(lower)}, {I24(upper)}}, {amount}, core::ArcStr(label)}};
}

TickRange range_of(std::int32_t lower, std::int32_t upper) { return TickRange{I24(lower), I24(upper)}; }

const PositionMetrics* record_of(const PoolHarness& pool, const core::EthAddr& owner, const TickRange& range) {
  const PositionMetricsByRange* ranges = pool.state().metrics_collector.positions.find(owner);
  return ranges == nullptr ? nullptr : ranges->find(range);
}

// Prices token1 at a fixed spot, or refuses.
class FixedSpots final : public fields::SpotPrices {
 public:
  explicit FixedSpots(std::optional<double> spot) : spot_(spot) {}
  std::span<const core::TokenSymbol> tokens() const override { return {}; }
  const core::TokenSymbol& numeraire() const override { return numeraire_; }
  sim::Result<double> spot(const core::TokenSymbol&, const core::TokenSymbol&,
                           const sim::ClockReading&) const override {
    if (!spot_) return std::unexpected(sim::ErrorReport::msg("no path from WETH to USD"));
    return *spot_;
  }

 private:
  std::optional<double> spot_;
  core::TokenSymbol numeraire_ = *core::TokenSymbol::create("USD");
};

// One position change reported to the collector directly, as the pool reports it.
sim::Result<void> report_change(PoolHarness& pool, const PositionChangeReport& change, const fields::SpotPrices& spots,
                                bool undo = false) {
  return pool.with_context(
      1,
      [&](const sim::ClockReading& clock, sim::SharedStateCtx& ctx) {
        PoolWriter writer(ctx.protocol_state_mut(pool.pool().id()));
        auto result = record_position_change(writer, change, clock, &spots);
        writer.commit();
        return result;
      },
      undo);
}

// A mint in range: both bound ticks get ±L, the in-range liquidity grows, the owner's
// record starts with the liquidity and one open tranche, and its label names the range.
TEST(CollectorUpdates, AMintStartsTheOwnersLabelledRecord) {
  PoolHarness pool(testing::empty_pool(kSqrtPriceX96One, I24(60), 3000));
  const core::EthAddr lp = pool.add_wallet("lp", 1'000'000'000, 1'000'000'000);
  ASSERT_TRUE(pool.run(labelled_mint(-120, 120, 5'000'000, "7"), lp));

  const UniswapV3MetricsCollector& c = pool.state().metrics_collector;
  EXPECT_EQ(c.ticks_liquidity_net, (std::map<I24, wideint::i128>{{I24(-120), 5'000'000}, {I24(120), -5'000'000}}));
  EXPECT_EQ(c.last_liquidity, 5'000'000u);
  const PositionMetrics* r = record_of(pool, lp, range_of(-120, 120));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->liquidity, 5'000'000u);
  EXPECT_EQ(r->label, core::ArcStr("7"));
  ASSERT_EQ(r->il_open_positions.size(), 1u);
  EXPECT_EQ(r->il_open_positions[0].liquidity, 5'000'000u);
  EXPECT_EQ(r->fees_owed, (Pair<u128>{0, 0}));
  EXPECT_EQ(*c.labeled_positions.find(lp)->find(core::ArcStr("7")), range_of(-120, 120));
}

TEST(CollectorUpdates, ALabelNamesOneRangeOfItsOwner) {
  PoolHarness pool(testing::empty_pool(kSqrtPriceX96One, I24(60), 3000));
  const core::EthAddr lp = pool.add_wallet("lp", 1'000'000'000, 1'000'000'000);
  ASSERT_TRUE(pool.run(labelled_mint(-120, 120, 1'000, "a"), lp));
  ASSERT_TRUE(pool.run(labelled_mint(-120, 120, 1'000, "a"), lp));  // the same range again
  ASSERT_TRUE(pool.run(labelled_mint(-120, 120, 1'000, "b"), lp));  // a second label for it

  const std::string before = pool.state_bytes();
  const auto moved = pool.run(labelled_mint(-60, 60, 1'000, "a"), lp);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().to_string(),
            "position a already exists and is not identical: is TickRange { lower: -60, upper: 60 }, was TickRange { "
            "lower: -120, upper: 120 }");
  EXPECT_EQ(pool.state_bytes(), before);  // the whole request undone

  const PositionMetrics* r = record_of(pool, lp, range_of(-120, 120));
  EXPECT_EQ(r->label, core::ArcStr("b"));
  EXPECT_EQ(r->liquidity, 3'000u);
  EXPECT_EQ(pool.state().metrics_collector.labeled_positions.find(lp)->size(), 2u);
}

// Without a wallet the owner keeps no position: no record, and its label is ignored.
TEST(CollectorUpdates, AnOwnerWithoutAWalletKeepsNoRecord) {
  PoolHarness pool(testing::empty_pool(kSqrtPriceX96One, I24(60), 3000));
  const core::EthAddr nobody = sim::address_from_name("nobody");
  ASSERT_TRUE(pool.run(labelled_mint(-120, 120, 1'000, "x"), nobody));
  EXPECT_TRUE(pool.state().metrics_collector.positions.empty());
  EXPECT_TRUE(pool.state().metrics_collector.labeled_positions.empty());
  EXPECT_EQ(pool.state().metrics_collector.last_liquidity, 1'000u);
}

TEST(CollectorUpdates, CollectingPaysPrincipalFirstThenFees) {
  PoolParams params = testing::empty_pool(kSqrtPriceX96One, I24(60), 3000);
  PositionMetrics r;
  r.tokens_owed = {100, 100};
  r.fees_owed = {30, 30};
  const core::EthAddr lp = sim::address_from_name("lp");
  params.initial_state.metrics_collector.positions.insert_or_assign(lp, PositionMetricsByRange{{range_of(-60, 60), r}});
  PoolHarness pool(std::move(params));
  // Collect 80 of token0 and everything of token1.
  ASSERT_TRUE(pool.with_context(1, [&](const sim::ClockReading&, sim::SharedStateCtx& ctx) {
    PoolWriter writer(ctx.protocol_state_mut(pool.pool().id()));
    auto result = record_collect(writer, CollectReport{lp, range_of(-60, 60), 80, 200});
    if (result) result = record_collect(writer, CollectReport{lp, range_of(0, 60), 5, 5});
    writer.commit();
    return result;
  }));
  const PositionMetrics* after = record_of(pool, lp, range_of(-60, 60));
  EXPECT_EQ(after->tokens_owed, (Pair<u128>{20, 0}));
  EXPECT_EQ(after->fees_owed, (Pair<u128>{20, 0}));
  EXPECT_EQ(after->fees_collected, (Pair<u128>{10, 30}));
  EXPECT_EQ(after->tokens_collected, (Pair<u128>{70, 70}));
  EXPECT_EQ(record_of(pool, lp, range_of(0, 60)), nullptr);  // no record: nothing happens
}

TEST(CollectorUpdates, PositionChangesFailWithTheirOwnTexts) {
  PoolHarness pool(testing::empty_pool(kSqrtPriceX96One, I24(60), 3000));
  const core::EthAddr lp = pool.add_wallet("lp", 1'000'000'000, 1'000'000'000);
  const Position position{5, {}, {}};
  const FixedSpots spots(2.0);
  const FixedSpots no_spots(std::nullopt);
  const std::string before = pool.state_bytes();

  // A burn on an owner without a record starts one at 0 and cannot take liquidity out.
  const auto burn = report_change(
      pool, PositionChangeReport{PositionDirection::Burn, lp, range_of(-60, 60), 5, {}, {}, &position, {}}, spots,
      true);
  ASSERT_FALSE(burn);
  EXPECT_EQ(burn.error().to_string(), "LS");

  const auto unpriced = report_change(
      pool, PositionChangeReport{PositionDirection::Mint, lp, range_of(-60, 60), 5, {}, {}, &position, {}}, no_spots,
      true);
  ASSERT_FALSE(unpriced);
  EXPECT_EQ(unpriced.error().alternate(),
            "numeraire price must be provided if sender is provided: no path from WETH to USD");

  const auto unrecorded = report_change(
      pool, PositionChangeReport{PositionDirection::Mint, std::nullopt, range_of(-60, 60), 5, {}, {}, nullptr, {}},
      spots);
  ASSERT_TRUE(unrecorded);
  EXPECT_NE(pool.state_bytes(), before);
}

// The pool hands its spot prices on to the collector: one that cannot price token1
// fails an owner's mint, and the request is undone.
TEST(CollectorUpdates, ThePoolPricesTranchesWithTheSpotsItIsGiven) {
  PoolHarness pool(testing::empty_pool(kSqrtPriceX96One, I24(60), 3000));
  const core::EthAddr lp = pool.add_wallet("lp", 1'000'000'000, 1'000'000'000);
  const FixedSpots no_spots(std::nullopt);
  const std::string before = pool.state_bytes();
  const auto minted = pool.with_context(1, [&](const sim::ClockReading& clock, sim::SharedStateCtx& ctx) {
    PoolWriter writer(ctx.protocol_state_mut(pool.pool().id()));
    const detail::PoolCall call{pool.pool().params(), clock, ctx, writer, &no_spots};
    auto result = detail::mint(call, lp, std::get<RawMint>(labelled_mint(-60, 60, 1'000, "m").op));
    writer.commit();
    return result;
  });
  ASSERT_FALSE(minted);
  EXPECT_EQ(minted.error().to_string(), "numeraire price must be provided if sender is provided");
  EXPECT_EQ(pool.state_bytes(), before);
}

// A swap refreshes the records of the positions it touched, and each asks the spots for
// token1's price: one that cannot price it fails the swap after its first refresh, and
// the request is undone whole.
TEST(CollectorUpdates, ASwapsRefreshFailsWithoutASpotAndIsUndone) {
  PoolHarness pool(testing::empty_pool(kSqrtPriceX96One, I24(60), 3000));
  const core::EthAddr lp = pool.add_wallet("lp", 1'000'000'000'000, 1'000'000'000'000);
  for (const std::int32_t width : {60, 120}) ASSERT_TRUE(pool.run(testing::raw_mint(-width, width, 1'000'000'000), lp));
  const FixedSpots no_spots(std::nullopt);
  const std::string before = pool.state_bytes();
  const auto swapped = pool.with_context(2, [&](const sim::ClockReading& clock, sim::SharedStateCtx& ctx) {
    PoolWriter writer(ctx.protocol_state_mut(pool.pool().id()));
    const detail::PoolCall call{pool.pool().params(), clock, ctx, writer, &no_spots};
    auto result = detail::swap(call, lp, std::get<RawSwap>(raw_swap(true, I256::from_i128(1'000'000)).op));
    writer.commit();
    return result;
  });
  ASSERT_FALSE(swapped);
  EXPECT_EQ(swapped.error().to_string(), "numeraire price must be provided if sender is provided");
  EXPECT_EQ(pool.state_bytes(), before);
}

// The fees a record earns between two updates are its liquidity times the growth of
// fees inside its range, whole units rounded down; the numeraire prices the loss booked.
TEST(CollectorUpdates, ARecordEarnsItsShareOfTheFeeGrowthAndBooksLossInTheNumeraire) {
  PoolHarness pool(testing::empty_pool(kSqrtPriceX96One, I24(60), 3000));
  const core::EthAddr lp = pool.add_wallet("lp", 1'000'000'000, 1'000'000'000);
  const FixedSpots spots(2.0);
  const Position minted{1'000, {}, {}};
  ASSERT_TRUE(report_change(
      pool, PositionChangeReport{PositionDirection::Mint, lp, range_of(-60, 60), 1'000, {}, {}, &minted, {}}, spots));
  // Growth of 2.5 and 0.75 units per unit of liquidity (Q128.128), then a burn of 400.
  const Position grown{600, {U256::pow2(129) + U256::pow2(127), U256::pow2(127) + U256::pow2(126)}, {9, 9}};
  ASSERT_TRUE(report_change(
      pool, PositionChangeReport{PositionDirection::Burn, lp, range_of(-60, 60), 400, {}, {}, &grown, {}}, spots));
  const PositionMetrics* r = record_of(pool, lp, range_of(-60, 60));
  EXPECT_EQ(r->fees_owed, (Pair<u128>{2'500, 750}));
  EXPECT_EQ(r->tokens_owed, (Pair<u128>{9, 9}));
  EXPECT_EQ(r->fee_growth_inside_last_x128, grown.fee_growth_inside_last_x128);
  EXPECT_EQ(r->liquidity, 600u);
  const double sqrt_price = 1.0 * std::pow(10.0, (6 - 18) * 0.5);
  EXPECT_EQ(r->il_open_positions, (std::vector<ImpermanentLossOpenPosition>{{sqrt_price * sqrt_price, 600}}));
  EXPECT_EQ(r->abs_pl_num, 0.0);  // the price did not move
}

// A swap's volume excludes its fee; the fee is what a replay over the mirror finds.
TEST(CollectorUpdates, ASwapAddsItsVolumeAndFeeInWholeTokens) {
  PoolHarness pool(testing::empty_pool(kSqrtPriceX96One, I24(60), 3000));
  const core::EthAddr lp = pool.add_wallet("lp", 1'000'000'000'000, 1'000'000'000'000);
  ASSERT_TRUE(pool.run(testing::raw_mint(-600, 600, 1'000'000'000'000), lp));
  ASSERT_TRUE(pool.run(raw_swap(true, I256::from_i128(1'000'000)), lp, 2));
  const UniswapV3MetricsCollector& c = pool.state().metrics_collector;
  // 0.3 % of 1,000,000 rounded up, in token0 of 6 decimals.
  EXPECT_EQ(c.total_fee, (Pair<double>{3'000.0 * 1e-6, 0.0}));
  EXPECT_EQ(c.total_volume, (Pair<double>{997'000.0 * 1e-6, 0.0}));
  EXPECT_EQ(c.last_tick, pool.state().slot0.tick);

  const std::string before = pool.state_bytes();
  const auto backwards = pool.with_context(3, [&](const sim::ClockReading& clock, sim::SharedStateCtx& ctx) {
    PoolWriter writer(ctx.protocol_state_mut(pool.pool().id()));
    TouchedPositions touched;
    return record_swap(writer,
                       SwapReport{true, I256::from_i128(5), U160(1), I256::from_i128(-5), I256::from_i128(5),
                                  kSqrtPriceX96One, I24(0), 0, std::nullopt},
                       clock, touched);
  });
  ASSERT_FALSE(backwards);
  EXPECT_EQ(backwards.error().to_string(), "Initial amount must be positive");
  EXPECT_EQ(pool.state_bytes(), before);
}

// The collector follows the pool through any sequence: its price, tick and in-range
// liquidity, the net liquidity of exactly the pool's initialised ticks (an entry goes
// when the pool clears its tick, not when its net returns to 0), and for every owner with
// a wallet a record matching the pool's position after every request.
TEST(CollectorUpdates, TheMirrorAndTheRecordsFollowThePool) {
  std::mt19937_64 random(5);
  PoolHarness pool(testing::empty_pool(kSqrtPriceX96One, I24(10), 3000));
  std::vector<core::EthAddr> owners;
  for (const char* name : {"a", "b"}) owners.push_back(pool.add_wallet(name, 1'000'000'000'000, 1'000'000'000'000));
  const auto tick = [&] { return static_cast<std::int32_t>(random() % 9) * 10 - 40; };
  for (int i = 0; i < 400; ++i) {
    const core::EthAddr& owner = owners[random() % owners.size()];
    const std::int32_t lower = tick();
    const std::int32_t upper = lower + 10 * static_cast<std::int32_t>(1 + random() % 4);
    const auto amount = static_cast<u128>(random() % 1'000'000'000);
    RawUniswapV3Action action;
    switch (random() % 4) {
      case 0: action = testing::raw_mint(lower, upper, amount); break;
      case 1: action = raw_burn(lower, upper, amount / 2); break;
      case 2: action = raw_collect(lower, upper, amount, amount); break;
      default: action = raw_swap(random() % 2 == 0, I256::from_i128(static_cast<wideint::i128>(random() % 50'000'000)));
    }
    [[maybe_unused]] const auto result = pool.run(action, owner, 1 + static_cast<std::uint64_t>(i) / 3);

    const UniswapV3State& s = pool.state();
    const UniswapV3MetricsCollector& c = s.metrics_collector;
    ASSERT_EQ(c.last_sqrt_price_x96, s.slot0.sqrt_price_x96) << debug_text(action);
    ASSERT_EQ(c.last_tick, s.slot0.tick);
    ASSERT_EQ(c.last_liquidity, s.liquidity);
    std::map<I24, wideint::i128> initialised;
    for (const auto& [t, record] : s.ticks.map)
      if (record.initialized) initialised.emplace(I24(t), record.liquidity_net);
    ASSERT_EQ(c.ticks_liquidity_net, initialised) << debug_text(action);
    for (const auto& [owner_address, ranges] : s.positions.map) {
      for (const auto& [range, position] : ranges) {
        const PositionMetrics* r = record_of(pool, owner_address, range);
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(r->liquidity, position.liquidity);
        ASSERT_EQ(r->tokens_owed, position.tokens_owed);
        ASSERT_EQ(r->fee_growth_inside_last_x128, position.fee_growth_inside_last_x128);
      }
    }
  }
}

// A mint in block 0 (no time before it) leaves every later LVR figure finite.
TEST(CollectorUpdates, AMintInTheFirstBlockLeavesLvrFinite) {
  PoolHarness pool(testing::empty_pool(kSqrtPriceX96One, I24(60), 3000));
  const core::EthAddr lp = pool.add_wallet("lp", 1'000'000'000'000, 1'000'000'000'000);
  ASSERT_TRUE(pool.run(testing::raw_mint(-600, 600, 1'000'000'000'000), lp, 0));
  ASSERT_TRUE(pool.run(raw_swap(true, I256::from_i128(100'000'000)), lp, 1));
  ASSERT_TRUE(pool.run(raw_swap(false, I256::from_i128(300'000'000)), lp, 2));
  ASSERT_TRUE(pool.run(raw_swap(true, I256::from_i128(100'000'000)), lp, 3));
  const ProtocolLvr& lvr = pool.state().metrics_collector.lvr;
  for (const double v : {lvr.last_price, lvr.last_price_before, lvr.current_vol_delta, lvr.volatility})
    EXPECT_TRUE(std::isfinite(v));
  const PositionMetrics* r = record_of(pool, lp, range_of(-600, 600));
  EXPECT_TRUE(std::isfinite(r->lvr.lvr));
  EXPECT_GT(r->lvr.lvr, 0.0);
}

// A state with a position record, its label and open tranches is written and read back
// whole, in JSON (tick-range keys as [key, value] pairs) and in MessagePack.
TEST(CollectorUpdates, AStateWithPositionsReadsBackWhatItWrote) {
  PoolHarness pool(testing::empty_pool(kSqrtPriceX96One, I24(60), 3000));
  const core::EthAddr lp = pool.add_wallet("lp", 1'000'000'000'000, 1'000'000'000'000);
  ASSERT_TRUE(pool.run(labelled_mint(-600, 600, 1'000'000'000, "lp-1"), lp));
  ASSERT_TRUE(pool.run(raw_swap(true, I256::from_i128(1'000'000)), lp, 2));
  const UniswapV3State& s = pool.state();
  EXPECT_EQ(serial::from_json<UniswapV3State>(*serial::to_json(s)), s);
  EXPECT_EQ(serial::from_msgpack<UniswapV3State>(*serial::to_msgpack(s)), s);
}

}  // namespace
}  // namespace kvq::uniswap_v3
