#include <gtest/gtest.h>

#include <cmath>

#include "kvq/base/panic.hpp"
#include "kvq/uniswap_v3/collector/il_tranches.hpp"
#include "kvq/uniswap_v3/collector/position_value.hpp"

namespace kvq::uniswap_v3 {
namespace {

// A range of square-root prices [0.9, 1.1] on tokens without decimals (liquidity at
// its raw scale).
PositionMetrics record() {
  PositionMetrics r;
  r.sqrt_price_range = {0.9, 1.1};
  return r;
}

double value_at(double price, double sqrt_price) { return price / sqrt_price + sqrt_price - (price / 1.1 + 0.9); }

// A range of square-root prices [0.9, 1.1] holding tranches of 100 at price 1 and then
// 50 at price 1.44 (√1.44 = 1.2, clamped to 1.1).
PositionMetrics with_two_tranches() {
  PositionMetrics r = record();
  r.il_open_positions = {{1.0, 100}, {1.44, 50}};
  r.abs_pl_num = 0.5;
  return r;
}

TEST(IlTranches, AnAdditionIsANewTrancheAtThePriceAndARefreshAddsNone) {
  const auto added = update_il_open_positions(with_two_tranches(), 100, 0, 0, 1.21, 2.0);
  ASSERT_TRUE(added);
  EXPECT_EQ(added->added, (ImpermanentLossOpenPosition{1.21, 100}));
  // A refresh (a change of 0) after every swap must not grow the list.
  const auto refresh = update_il_open_positions(with_two_tranches(), 0, 0, 0, 1.21, 2.0);
  ASSERT_TRUE(refresh);
  EXPECT_EQ(refresh->added, std::nullopt);
  for (const auto& update : {*added, *refresh}) {
    EXPECT_EQ(update.taken, 0u);
    EXPECT_EQ(update.newest_left, std::nullopt);
    EXPECT_EQ(update.abs_pl_num, 0.5);
  }
}

// Removal takes the newest tranche first, then the ones before it, and books the value
// now minus what the tranche's tokens from then are worth now, in the numeraire.
TEST(IlTranches, RemovalTakesTheNewestTranchesFirstAndBooksTheLoss) {
  const auto update = update_il_open_positions(with_two_tranches(), -70, 0, 0, 1.0, 3.0);
  ASSERT_TRUE(update);
  const double now = value_at(1.0, 1.0);
  const double booked = 0.5 + (50.0 * now - 50.0 * value_at(1.0, 1.1)) * 3.0 + (20.0 * now - 20.0 * now) * 3.0;
  EXPECT_EQ(update->abs_pl_num, booked);
  EXPECT_LT(update->abs_pl_num, 0.5);
  EXPECT_EQ(update->taken, 1u);
  EXPECT_EQ(update->newest_left, wideint::u128{80});
  EXPECT_EQ(update->added, std::nullopt);

  const auto exact = update_il_open_positions(with_two_tranches(), -150, 0, 0, 1.0, 3.0);  // exactly both
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->taken, 2u);
  EXPECT_EQ(exact->newest_left, std::nullopt);
}

TEST(IlTranches, RemovingMoreThanIsOpenFails) {
  const auto update = update_il_open_positions(with_two_tranches(), -151, 0, 0, 1.0, 1.0);
  ASSERT_FALSE(update);
  EXPECT_EQ(update.error().to_string(), "expected liquidity position but was missing");
}

TEST(IlTranches, LiquidityIsScaledByTheTokensDecimals) {
  PositionMetrics r = record();
  r.il_open_positions = {{1.44, 1'000'000}};
  const auto update = update_il_open_positions(r, -1'000'000, 6, 0, 1.0, 1.0);
  ASSERT_TRUE(update);
  const double scaled = 1'000'000.0 * std::pow(10.0, (6 + 0) * -0.5);
  EXPECT_EQ(update->abs_pl_num, scaled * value_at(1.0, 1.0) - scaled * value_at(1.0, 1.1));
}

TEST(PositionValue, ClampStopsTheRunOnDisorderedOrNaNBounds) {
  EXPECT_EQ(clamp_to_range(0.5, 0.9, 1.1), 0.9);
  EXPECT_EQ(clamp_to_range(1.5, 0.9, 1.1), 1.1);
  EXPECT_EQ(clamp_to_range(1.0, 0.9, 1.1), 1.0);
  try {
    clamp_to_range(1.0, 2.0, 1.0);
    FAIL();
  } catch (const Panic& p) {
    EXPECT_STREQ(p.what(), "min > max, or either was NaN. min = 2.0, max = 1.0");
  }
  EXPECT_THROW(clamp_to_range(1.0, std::nan(""), 1.0), Panic);
}

}  // namespace
}  // namespace kvq::uniswap_v3
