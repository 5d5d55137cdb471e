/*
 * Checks the conversions between ticks and square-root prices against known values, at the ends of
 * their ranges and against each other. The fixed cases come first, and two sweeps then use the
 * tick-to-price function to produce inputs for its inverse, which must round down to the tick at
 * or below a price.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "kvq/uniswap_v3/math/tick_math.hpp"
#include "uniswap_v3/known_prices.hpp"

namespace kvq::uniswap_v3 {
namespace {

using wideint::I24;
using wideint::U160;
using wideint::U256;

using known::TICK_0;
using known::TICK_100;
using known::TICK_MINUS_100;
using known::u160;

TEST(TickMath, KnownSquareRootPrices) {
  struct Case {
    std::int32_t tick;
    U160 price;
  };
  // Prices carry 96 fractional bits, so tick 1 is the square root of 1.0001 times 2^96.
  const Case cases[] = {
      {0, TICK_0},
      {1, u160("79232123823359799118286999568")},
      {-1, u160("79224201403219477170569942574")},
      {100, TICK_100},
      {-100, TICK_MINUS_100},
      {887272, MAX_SQRT_RATIO},
      {-887272, MIN_SQRT_RATIO},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(get_sqrt_ratio_at_tick(I24(c.tick)), c.price) << c.tick;
  }
  // The table shows only that function and constant agree; these digits fix the value of both.
  EXPECT_EQ(MAX_SQRT_RATIO, u160("1461446703485210103287273052203988822378723970342"));
}

TEST(TickMath, TicksBeyondTheRangeFailWithT) {
  for (const I24 tick : {I24(887273), I24(-887273), I24(I24::MIN_VALUE), I24(I24::MAX_VALUE)}) {
    const auto price = get_sqrt_ratio_at_tick(tick);
    ASSERT_FALSE(price.has_value()) << tick;
    EXPECT_EQ(price.error().message(), "T");
  }
}

TEST(TickMath, TickOfPriceAtTheBounds) {
  EXPECT_EQ(get_tick_at_sqrt_ratio(MIN_SQRT_RATIO), MIN_TICK);
  // The price range includes its lower bound but not its upper: one below the maximum is tick
  // 887271, and the maximum itself is refused.
  EXPECT_EQ(get_tick_at_sqrt_ratio(*U160::try_from(MAX_SQRT_RATIO.value() - 1)), I24(887271));
  EXPECT_EQ(get_tick_at_sqrt_ratio(*U160::try_from(U256::pow2(96))), I24(0));
  for (const U160 outside : {*U160::try_from(MIN_SQRT_RATIO.value() - 1), MAX_SQRT_RATIO, U160::max(), U160{}}) {
    const auto tick = get_tick_at_sqrt_ratio(outside);
    ASSERT_FALSE(tick.has_value()) << outside;
    EXPECT_EQ(tick.error().message(), "R");
  }
}

// Every tick's price maps back to the tick, and the price one below it to the tick before.
TEST(TickMath, EveryTickRoundTrips) {
  int mismatches = 0;
  // MAX_TICK is left out because its price is refused by the inverse. ADD_FAILURE does not end the
  // test, so the count stops the sweep after five mismatches.
  for (std::int32_t t = MIN_TICK.value(); t < MAX_TICK.value() && mismatches < 5; ++t) {
    const U160 price = *get_sqrt_ratio_at_tick(I24(t));
    const auto back = get_tick_at_sqrt_ratio(price);
    // An error compares unequal to any tick, so a refused price counts as a mismatch; the message
    // then shows it as 0.
    if (back != I24(t)) {
      ++mismatches;
      ADD_FAILURE() << "tick " << t << " price " << price << " maps to " << (back ? back->value() : 0);
    }
  }
}

TEST(TickMath, EveryPriceJustBelowATickBelongsToThePreviousTick) {
  int mismatches = 0;
  // Starts one above MIN_TICK, since the price below the lowest tick's is out of range.
  for (std::int32_t t = MIN_TICK.value() + 1; t < MAX_TICK.value() && mismatches < 5; ++t) {
    const U160 below = *U160::try_from(get_sqrt_ratio_at_tick(I24(t))->value() - 1);
    const auto tick = get_tick_at_sqrt_ratio(below);
    if (tick != I24(t - 1)) {
      ++mismatches;
      ADD_FAILURE() << "price " << below << " below tick " << t << " maps to " << (tick ? tick->value() : 0);
    }
  }
}

}  // namespace
}  // namespace kvq::uniswap_v3
