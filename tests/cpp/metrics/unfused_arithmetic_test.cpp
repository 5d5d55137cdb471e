// The figures the library promises bit for bit round each product on its own: a
// compiler that fused a multiply and an add into one rounding (an FMA, which the build
// forbids with -ffp-contract=off) would move their last bits. The inputs are chosen so
// that either fused form differs from the unfused one, and each test checks that first.
#include <gtest/gtest.h>

#include <cmath>

#include "kvq/uniswap_v3/collector/il_tranches.hpp"
#include "kvq/uniswap_v3/collector/lvr.hpp"
#include "kvq/uniswap_v3/collector/position_value.hpp"

namespace kvq::uniswap_v3 {
namespace {

// a × b + c × d with each product rounded first: a volatile value is stored, so no
// compiler can fuse its product into the sum.
double unfused_sum(double a, double b, double c, double d) {
  const volatile double ab = a * b;
  const volatile double cd = c * d;
  return ab + cd;
}

// Whether both ways of fusing a × b + c × d give another double than the unfused sum.
bool fusing_would_show(double a, double b, double c, double d) {
  const double unfused = unfused_sum(a, b, c, d);
  const volatile double ab = a * b;
  const volatile double cd = c * d;
  return std::fma(a, b, cd) != unfused && std::fma(c, d, ab) != unfused;
}

// The loss booked for a removed tranche: its liquidity times the value factor now,
// minus the same liquidity times the factor at its price then.
TEST(UnfusedArithmetic, ImpermanentLossOfARemovedTranche) {
  PositionMetrics record;
  record.sqrt_price_range = {0.9, 1.1};
  record.il_open_positions = {{1.07, 123'456'789}};
  const double price = 0.93;
  const double now = value_factor(price, clamp_to_range(std::sqrt(price), 0.9, 1.1), 0.9, 1.1);
  const double then = value_factor(price, clamp_to_range(std::sqrt(1.07), 0.9, 1.1), 0.9, 1.1);
  const double liquidity = 123'456'789.0;
  ASSERT_TRUE(fusing_would_show(liquidity, now, -liquidity, then));

  const auto update = update_il_open_positions(record, -123'456'789, 0, 0, price, 1.0);
  ASSERT_TRUE(update);
  EXPECT_EQ(update->abs_pl_num, unfused_sum(liquidity, now, -liquidity, then));
}

// The moving average of squared returns taken on to the next block: the weighted last
// squared return plus the decayed average.
TEST(UnfusedArithmetic, LvrAverageTakenOnToTheNextBlock) {
  ProtocolLvr state;
  state.last_block = 7;
  state.current_vol_delta = 0.14;
  state.volatility = 0.035;
  ASSERT_TRUE(fusing_would_show(kEwmaWeight, 0.14, kEwmaDecay, 0.035));

  start_block(state, 8);
  EXPECT_EQ(state.volatility, unfused_sum(kEwmaWeight, 0.14, kEwmaDecay, 0.035));
}

}  // namespace
}  // namespace kvq::uniswap_v3
