/*
 * Checks the starting values a metrics collector and a position record are built with, and the two
 * helpers behind them: the conversion of a fixed-point square-root price to a double and the tick
 * range's bounds. Each test builds its own input and compares the result field by field, so the
 * tests share no state and run in any order. Token decimals enter as a power of ten on the price
 * and as half that power on its square root.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "kvq/uniswap_v3/collector/metrics_collector.hpp"
#include "uniswap_v3/pool_state_fixture.hpp"

namespace kvq::uniswap_v3 {
namespace {

using namespace testing;
using wideint::I24;
using wideint::U160;
using wideint::U256;

TEST(MetricsCollector, StartsFromThePoolWithNothingAccrued) {
  const std::map<I24, wideint::i128> nets{{I24(-60), 7}, {I24(60), -7}};
  const UniswapV3MetricsCollector c = new_metrics_collector(CollectorStart{
      .id = core::ArcStr("0xpool"),
      .tokens = {symbol("USDC"), symbol("WETH")},
      .token_decimals = {6, 18},
      .fee = 500,
      .tick_spacing = I24(10),
      .tick = I24(-276325),
      .liquidity = 7,
      .sqrt_price_x96 = q96(),
      .ticks_liquidity_net = nets,
      .block = 17'000'000,
  });
  EXPECT_EQ(c.id, core::ArcStr("0xpool"));
  EXPECT_EQ(c.fee, 500u);
  EXPECT_EQ(c.tick_spacing, I24(10));
  EXPECT_EQ(c.last_tick, I24(-276325));
  EXPECT_EQ(c.last_liquidity, 7u);
  EXPECT_EQ(c.last_sqrt_price_x96, q96());
  EXPECT_EQ(c.ticks_liquidity_net, nets);
  EXPECT_EQ(c.total_volume, (Pair<double>{0.0, 0.0}));
  EXPECT_EQ(c.total_fee, (Pair<double>{0.0, 0.0}));
  EXPECT_TRUE(c.positions.empty());
  EXPECT_TRUE(c.labeled_positions.empty());
  // A raw price of 1 is 10^-12 WETH per USDC once the decimals are taken in.
  EXPECT_EQ(c.lvr.last_block, 17'000'000u);
  EXPECT_DOUBLE_EQ(c.lvr.last_price, 1e-12);
  // With no earlier block to look back on, the price before the block starts out as the current
  // price.
  EXPECT_EQ(c.lvr.last_price_before, c.lvr.last_price);
  EXPECT_EQ(c.lvr.current_vol_delta, 0.0);
  EXPECT_EQ(c.lvr.volatility, 0.0);
}

TEST(MetricsCollector, NewPositionRecordHoldsItsPriceRange) {
  const sim::UtcTime at(std::chrono::seconds(1'700'000'000));
  // Decimals 18 and 6 scale a raw price by 10^(18-6) = 1e12, so the raw square-root price of 1
  // becomes 1e6 below.
  const PositionMetrics m = new_position_metrics(at, q96(), range(-10, 20), 18, 6);
  EXPECT_DOUBLE_EQ(m.price_range[0], std::pow(1.0001, -10) * 1e12);
  EXPECT_DOUBLE_EQ(m.price_range[1], std::pow(1.0001, 20) * 1e12);
  EXPECT_DOUBLE_EQ(m.sqrt_price_range[0], std::sqrt(m.price_range[0]));
  EXPECT_DOUBLE_EQ(m.initial_sqrt_price, 1e6);
  EXPECT_EQ(m.last_lvr_update, at);
  // Only the four fields copied here may differ from a default-built record; a field added later
  // with another starting value fails the comparison.
  PositionMetrics expected;
  expected.price_range = m.price_range;
  expected.sqrt_price_range = m.sqrt_price_range;
  expected.initial_sqrt_price = m.initial_sqrt_price;
  expected.last_lvr_update = at;
  EXPECT_EQ(m, expected);  // everything else zero, empty or absent
}

// Equal decimals (8 and 8) leave the scale at 1, so each expected value is the input divided by
// 2^96 and rounded once. The largest input, 2^160 - 1, lies just under 2^64 and rounds up to it.
TEST(MetricsCollector, SquareRootPricesConvertRoundedToNearest) {
  const struct {
    U256 sqrt_price;
    double adjusted;
  } cases[] = {
      {U256::pow2(96), 1.0},
      {U256::pow2(96) + U256(1), 1.0},  // far below the last bit
      {U256::pow2(160) - U256(1), 18446744073709551616.0},
      {U256::pow2(95) * U256(3), 1.5},
      // 1 + 2^-53 lies halfway between two doubles and goes to the even one; a unit more rounds up.
      {(U256::pow2(53) + U256(1)) << 43, 1.0},
      {((U256::pow2(53) + U256(1)) << 43) + U256(1), 1.0 + std::ldexp(1.0, -52)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(adjusted_sqrt_price(*U160::try_from(c.sqrt_price), 8, 8), c.adjusted) << wideint::to_string(c.sqrt_price);
}

TEST(MetricsCollector, TickRangeHoldsItsLowerTickButNotItsUpper) {
  const TickRange r = range(-10, 10);
  EXPECT_TRUE(r.contains(I24(-10)));
  EXPECT_TRUE(r.contains(I24(9)));
  EXPECT_FALSE(r.contains(I24(10)));
  EXPECT_FALSE(r.contains(I24(-11)));
}

}  // namespace
}  // namespace kvq::uniswap_v3
