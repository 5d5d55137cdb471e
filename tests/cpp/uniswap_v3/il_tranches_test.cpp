#include "kvq/uniswap_v3/il_tranches.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "kvq/base/panic.hpp"
#include "kvq/uniswap_v3/position_value.hpp"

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

TEST(IlTranches, AddingKeepsEachTrancheWithItsPriceZeroIncluded) {
  PositionMetrics r = record();
  ASSERT_TRUE(update_il_open_positions(r, 100, 0, 0, 1.0, 2.0));
  ASSERT_TRUE(update_il_open_positions(r, 0, 0, 0, 1.21, 2.0));
  EXPECT_EQ(r.il_open_positions, (std::vector<ImpermanentLossOpenPosition>{{1.0, 100}, {1.21, 0}}));
  EXPECT_EQ(r.abs_pl_num, 0.0);
}

// Removal takes the newest tranche first, then the ones before it, and books the value
// now minus what the tranche's tokens from then are worth now, in the numeraire.
TEST(IlTranches, RemovalTakesTheNewestTranchesFirstAndBooksTheLoss) {
  PositionMetrics r = record();
  ASSERT_TRUE(update_il_open_positions(r, 100, 0, 0, 1.0, 2.0));
  ASSERT_TRUE(update_il_open_positions(r, 50, 0, 0, 1.44, 2.0));  // √1.44 = 1.2: clamped to 1.1
  ASSERT_TRUE(update_il_open_positions(r, -70, 0, 0, 1.0, 3.0));
  const double now = value_at(1.0, 1.0);
  const double booked = (50.0 * now - 50.0 * value_at(1.0, 1.1)) * 3.0 + (20.0 * now - 20.0 * now) * 3.0;
  EXPECT_EQ(r.abs_pl_num, booked);
  EXPECT_LT(r.abs_pl_num, 0.0);
  EXPECT_EQ(r.il_open_positions, (std::vector<ImpermanentLossOpenPosition>{{1.0, 80}}));

  ASSERT_TRUE(update_il_open_positions(r, -80, 0, 0, 1.0, 3.0));  // exactly the last tranche
  EXPECT_TRUE(r.il_open_positions.empty());
}

TEST(IlTranches, RemovingMoreThanIsOpenFails) {
  PositionMetrics r = record();
  ASSERT_TRUE(update_il_open_positions(r, 10, 0, 0, 1.0, 1.0));
  const auto result = update_il_open_positions(r, -11, 0, 0, 1.0, 1.0);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().to_string(), "expected liquidity position but was missing");
}

TEST(IlTranches, LiquidityIsScaledByTheTokensDecimals) {
  PositionMetrics r = record();
  ASSERT_TRUE(update_il_open_positions(r, 1'000'000, 6, 0, 1.44, 1.0));
  ASSERT_TRUE(update_il_open_positions(r, -1'000'000, 6, 0, 1.0, 1.0));
  const double scaled = 1'000'000.0 * std::pow(10.0, (6 + 0) * -0.5);
  EXPECT_EQ(r.abs_pl_num, scaled * value_at(1.0, 1.0) - scaled * value_at(1.0, 1.1));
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
