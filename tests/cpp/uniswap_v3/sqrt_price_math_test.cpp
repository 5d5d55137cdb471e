/*
 * Pins the square-root price arithmetic to exact integers: how much of a token lies between two
 * prices, and where the price lands after an amount is added or removed. The amount tests compare
 * the two rounding directions and the signed form, and the price tests check the per-token
 * functions first and then the input and output forms that choose between them. Failures come back
 * as error values whose message names the broken condition, so those texts are compared as well. A
 * last test covers the bounds of a tick range.
 */
#include <gtest/gtest.h>

#include <expected>

#include "kvq/uniswap_v3/math/sqrt_price_math.hpp"
#include "kvq/uniswap_v3/types/tick_range.hpp"
#include "uniswap_v3/known_prices.hpp"

namespace kvq::uniswap_v3 {
namespace {

using wideint::i128;
using wideint::I24;
using wideint::I256;
using wideint::u128;
using wideint::U160;
using wideint::U256;

using known::LIQUIDITY;
using known::TICK_0;
using known::TICK_100;
using known::u160;

// A thousandth of the liquidity of 10^18, so at price 2^96 the moves below can be checked by hand
// as factors of 1.001 and 0.999.
const U256 AMOUNT = 1'000'000'000'000'000ULL;

// The true quotient is not whole in either token, so the two roundings differ by exactly one unit,
// as in 4987272070749097 against 4987272070749096.
TEST(AmountDeltas, RoundUpForWhatIsPaidInAndDownForWhatIsPaidOut) {
  EXPECT_EQ(get_amount0_delta(TICK_0, TICK_100, LIQUIDITY, true), U256(4987272070749097));
  EXPECT_EQ(get_amount0_delta(TICK_0, TICK_100, LIQUIDITY, false), U256(4987272070749096));
  EXPECT_EQ(get_amount1_delta(TICK_0, TICK_100, LIQUIDITY, true), U256(5012269623051204));
  EXPECT_EQ(get_amount1_delta(TICK_0, TICK_100, LIQUIDITY, false), U256(5012269623051203));
  // The prices may come in either order: the functions sort them, and swapping the arguments
  // leaves the amount unchanged.
  for (const bool round_up : {true, false}) {
    EXPECT_EQ(get_amount0_delta(TICK_100, TICK_0, LIQUIDITY, round_up),
              get_amount0_delta(TICK_0, TICK_100, LIQUIDITY, round_up));
    EXPECT_EQ(get_amount1_delta(TICK_100, TICK_0, LIQUIDITY, round_up),
              get_amount1_delta(TICK_0, TICK_100, LIQUIDITY, round_up));
  }
}

// The sign of the change picks the rounding: added liquidity rounds up, removed liquidity rounds
// the magnitude down and then negates it, giving -4987272070749096 rather than -4987272070749097.
TEST(AmountDeltas, SignedAmountsFollowTheLiquidityChange) {
  const i128 added = static_cast<i128>(LIQUIDITY);
  EXPECT_EQ(get_amount0_delta_signed(TICK_0, TICK_100, added), I256(4987272070749097));
  EXPECT_EQ(get_amount1_delta_signed(TICK_0, TICK_100, added), I256(5012269623051204));
  EXPECT_EQ(get_amount0_delta_signed(TICK_0, TICK_100, -added), I256(-4987272070749096));
  EXPECT_EQ(get_amount1_delta_signed(TICK_0, TICK_100, -added), I256(-5012269623051203));
  // The most negative change has a magnitude of 2^127.
  const i128 most_negative = -static_cast<i128>(u128{1} << 126) * 2;
  // The magnitude 2^127 does not fit in i128, so negating this change in its own type would
  // overflow; the result must equal the unsigned form at 2^127, rounded down as for a removal.
  EXPECT_EQ(get_amount1_delta_signed(TICK_0, TICK_100, most_negative)->unsigned_abs(),
            *get_amount1_delta(TICK_0, TICK_100, u128{1} << 127, false));
}

TEST(AmountDeltas, ZeroLowerPriceFails) {
  const auto amount = get_amount0_delta(U160{}, TICK_0, LIQUIDITY, true);
  EXPECT_EQ(amount, std::unexpected(MathError::custom(condition::SQRT_RATIO_A_POSITIVE)));
  EXPECT_EQ(amount.error().message(), "failed condition: sqrt_ratio_ax96 > U160::ZERO");
  // Zero is passed second here and still fails as the lower price, since the check comes after the
  // prices are sorted.
  const auto signed_amount = get_amount0_delta_signed(TICK_0, U160{}, -1);
  ASSERT_FALSE(signed_amount.has_value());
  EXPECT_EQ(signed_amount.error().message(), "failed condition: sqrt_ratio_ax96 > U160::ZERO");
}

// Adding token0 divides the price by 1.001 and adding token1 multiplies it by 1.001; removals use
// 0.999 likewise. Token0 moves round up, 79149013500763574019524425910.4 becoming ...911, and
// token1 moves round down, ...286.3 becoming ...286.
TEST(NextPrice, AddingAndRemovingEachToken) {
  EXPECT_EQ(get_next_sqrt_price_from_amount0_rounding_up(TICK_0, LIQUIDITY, AMOUNT, true),
            u160("79149013500763574019524425911"));
  EXPECT_EQ(get_next_sqrt_price_from_amount0_rounding_up(TICK_0, LIQUIDITY, AMOUNT, false),
            u160("79307469984248586179723674011"));
  EXPECT_EQ(get_next_sqrt_price_from_amount1_rounding_down(TICK_0, LIQUIDITY, AMOUNT, true),
            u160("79307390676778601931137494286"));
  EXPECT_EQ(get_next_sqrt_price_from_amount1_rounding_down(TICK_0, LIQUIDITY, AMOUNT, false),
            u160("79148934351750073255950406385"));
  // The input and output forms choose the token by direction.
  EXPECT_EQ(get_next_sqrt_price_from_input(TICK_0, LIQUIDITY, AMOUNT, true), u160("79149013500763574019524425911"));
  EXPECT_EQ(get_next_sqrt_price_from_input(TICK_0, LIQUIDITY, AMOUNT, false), u160("79307390676778601931137494286"));
  // For an output, `true` takes token1 out and lowers the price, matching the amount1 removal
  // above; `false` takes token0 out and raises it.
  EXPECT_EQ(get_next_sqrt_price_from_output(TICK_0, LIQUIDITY, AMOUNT, true), u160("79148934351750073255950406385"));
  EXPECT_EQ(get_next_sqrt_price_from_output(TICK_0, LIQUIDITY, AMOUNT, false), u160("79307469984248586179723674011"));
  for (const bool add : {true, false})
    EXPECT_EQ(get_next_sqrt_price_from_amount0_rounding_up(TICK_0, LIQUIDITY, 0, add), TICK_0);
}

TEST(NextPrice, AddingToken0WhenTheProductWraps) {
  // amount * price exceeds 256 bits: the price comes from liquidity / (liquidity / price + amount).
  const U256 huge = U256::pow2(200);
  const auto price = get_next_sqrt_price_from_amount0_rounding_up(TICK_0, LIQUIDITY, huge, true);
  EXPECT_EQ(price, U160(1));  // ceil(2^96 * 10^18 / (10^18 + 2^200))
  // With the largest amount even the fallback fails: its denominator is 10^18 + (2^256 - 1), which
  // no longer fits in 256 bits.
  EXPECT_EQ(get_next_sqrt_price_from_amount0_rounding_up(TICK_0, LIQUIDITY, U256::max(), true),
            std::unexpected(MathError::overflow()));
}

TEST(NextPrice, FailuresNameTheirCondition) {
  struct Case {
    const char* what;
    std::expected<U160, MathError> result;
    const char* message;
  };
  const U256 all_of_token1 = *U256::from_string("1000000000000000000");  // amount * 2^96 / L == price
  // Removing exactly the whole reserve is refused because the comparisons are strict: for token0,
  // amount and liquidity are both 10^18, so product and numerator are equal. With 2^200 the
  // product would need 297 bits, and the division check catches the wrap.
  const Case cases[] = {
      {"removing all token1", get_next_sqrt_price_from_amount1_rounding_down(TICK_0, LIQUIDITY, all_of_token1, false),
       "failed condition: sqrt_px96 > quotient"},
      {"removing all token0",
       get_next_sqrt_price_from_amount0_rounding_up(TICK_0, LIQUIDITY, U256::from_u128(LIQUIDITY), false),
       "failed condition: product / amount == sqrt_px96 && numerator1 > product"},
      {"removing token0 past 256 bits",
       get_next_sqrt_price_from_amount0_rounding_up(TICK_0, LIQUIDITY, U256::pow2(200), false),
       "failed condition: product / amount == sqrt_px96 && numerator1 > product"},
      {"input without liquidity", get_next_sqrt_price_from_input(TICK_0, 0, AMOUNT, true),
       "failed condition: liquidity > Uint::ZERO"},
      {"output without liquidity", get_next_sqrt_price_from_output(TICK_0, 0, AMOUNT, false),
       "failed condition: liquidity > Uint::ZERO"},
      {"zero price is checked first", get_next_sqrt_price_from_input(U160{}, 0, AMOUNT, true),
       "failed condition: sqrt_px96 > Uint::ZERO"},
      {"adding token1 past 160 bits",
       get_next_sqrt_price_from_amount1_rounding_down(U160::max(), LIQUIDITY, AMOUNT, true), "ovewrflow"},
      {"adding token1 without liquidity", get_next_sqrt_price_from_amount1_rounding_down(TICK_0, 0, AMOUNT, true),
       "division by zero"},
      // Removing a small amount with no liquidity is a division by zero, not an unchanged price.
      {"removing token1 without liquidity", get_next_sqrt_price_from_amount1_rounding_down(TICK_0, 0, 1, false),
       "division by zero"},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.result.has_value()) << c.what;
    EXPECT_EQ(c.result.error().message(), c.message) << c.what;
  }
}

TEST(TickRange, LowerBoundIncludedUpperExcluded) {
  const TickRange range{I24(-10), I24(10)};
  EXPECT_TRUE(range.contains(I24(-10)));
  EXPECT_TRUE(range.contains(I24(9)));
  EXPECT_FALSE(range.contains(I24(10)));
  EXPECT_FALSE(range.contains(I24(-11)));
  // Equal bounds make an empty range, which does not contain even its own lower bound.
  const TickRange empty{I24(5), I24(5)};
  for (const int tick : {4, 5, 6}) EXPECT_FALSE(empty.contains(I24(tick)));
}

}  // namespace
}  // namespace kvq::uniswap_v3
